#include "ScriptingCore/JSAPI.h"

namespace PF {

JSAPI::~JSAPI() {}

}  // namespace PF
