// Root interface of every object that scripts can hold.
#pragma once

class IObject {
public:
    virtual ~IObject() = default;
};
