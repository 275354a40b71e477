// The video library's class, as the class factory and the script binder know it, and its part
// in every scene: the video behaviour is made with each scene and goes with it, and the window's
// activation mutes and restores a playing clip.
#pragma once

#include <cstddef>

// Names the library's class table and services (and so links them in).
size_t LinkVideoClasses();
