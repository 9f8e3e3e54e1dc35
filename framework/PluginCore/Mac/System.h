#pragma once

#include <string>

namespace PF {
namespace System {

// The user's folders, as UTF-8. None is created or checked, and none reports a failure.
// Any thread may call them.

// The user's home folder.
std::string getHomeDirPath();

// The user's application-support folder with `name` appended as a path component.
std::string getAppDataPath(const std::string& name);

// The same folder as getAppDataPath: the platform has no separate local one.
std::string getLocalAppDataPath(const std::string& name);

// The temporary folder, as the platform gives it (with its trailing "/").
std::string getTempPath();

}  // namespace System
}  // namespace PF
