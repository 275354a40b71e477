// What the level goal asks of a checkpoint: whether the player's vehicle is inside it, and to
// forget that the player was (a lap starts with every checkpoint clear). The level's trigger
// boxes are its checkpoints.
#pragma once

class ICheckpointVolume {
public:
    virtual ~ICheckpointVolume() = default;
    virtual bool IsPlayerInside() = 0;
    virtual void ClearPlayerInside() = 0;
};
