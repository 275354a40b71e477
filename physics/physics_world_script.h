// The script class "CPhysicsWorld*" and the global "PhysicsWorld": the ceiling constraint
// height and the box of the static world collision.
#pragma once

class CPhysicsWorld;

class CPhysicsWorldScript {
public:
    static void BindScript();
    // The world sets the global when it is made and takes it away when it goes.
    static void PublishInstance(CPhysicsWorld *world);
    static void RemoveInstance();
};
