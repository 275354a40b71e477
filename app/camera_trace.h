// --trace-camera: one line a frame, while the game camera follows the board, of where the view
// stands and looks (the drawn camera's eye, its right, up and at vectors, its view window and
// near clip distance), where the board is and whether the line from the eye to it is clear of
// what stands in the field, and where the objects named by --trace-object are, so a run's output
// tells what the view held on every tick.
#pragma once

#include "engine/core/camera.h"

#include <string>
#include <vector>

class CCameraTrace {
public:
    // Starts the lines; the objects are looked up by their entity names on every frame.
    void Start(std::vector<std::string> objects);
    void Stop();

private:
    void OnFrame(RwCamera *camera);

    std::vector<std::string> m_objects;
    bool m_started = false;
};
