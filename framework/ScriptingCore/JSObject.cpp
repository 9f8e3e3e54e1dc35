#include "ScriptingCore/JSObject.h"

namespace PF {

JSObject::~JSObject() {}

}  // namespace PF
