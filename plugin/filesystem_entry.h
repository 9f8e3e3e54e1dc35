#pragma once

#include <string>

#include "ScriptingCore/variant.h"

namespace tirov {

// One entry of the file system as page script names it: its path templates expanded, made
// absolute against the current folder. A path that can name no file (a NUL in it or in what
// its templates gave) fails both with the text of EINVAL. Both operations run on the calling
// thread (the browser's main thread), never throw and log their outcome.
class filesystem_entry {
public:
    struct outcome {
        bool ok;
        std::string message;  // the system's text of the failure

        // [true], or [false, message].
        PF::VariantList callback_arguments() const;
    };

    // Whether the path names an entry, following symbolic links.
    static outcome exists(const std::string& page_path);

    // Removes one file, symbolic link or empty folder, under the file policy of
    // "system.file_permission": "all" anywhere, "sandbox" only below the folder of the default
    // record files, and there from the folder that was judged (entry_folder), anything else
    // nowhere (the "FILE_PERMISSION_SECURITY_ERROR" text). A missing entry fails with the text
    // of ENOENT, an empty path with the text of EINVAL.
    static outcome remove(const std::string& page_path);
};

}  // namespace tirov
