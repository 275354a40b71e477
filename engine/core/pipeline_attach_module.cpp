// Pipeline attach step: registers nothing and always succeeds.
#include "engine/core/modules.h"

RwInt32 rwPipelineAttachModuleRegister() { return 0; }
