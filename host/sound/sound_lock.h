// The one lock every call of every sound system takes (the systems' own threads take it too).
#pragma once

#include <mutex>

namespace snd {

std::recursive_mutex &SoundMutex();

}  // namespace snd
