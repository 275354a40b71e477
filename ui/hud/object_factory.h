// The script-visible factory of 2-D transforms (the global "CObjectFactory"). A CTransform2d it
// makes lives until the script releases it (or the factory goes); a CAccTransform2d until the
// script drops it, when the collector frees it.
#pragma once

#include <cstddef>
#include <set>

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

struct scr_State;
class CAccTransform2d;
class CTransform2d;

class CObjectFactory : public CSingleton<CObjectFactory, 20>, public IObject {
public:
    static const char *GetScriptTypeName() { return "CObjectFactory*"; }
    static void BindScript();

    ~CObjectFactory() override;

    CTransform2d *CreateTransform2d();
    CAccTransform2d *CreateAccTransform2d();
    // Deletes a transform this factory made and still holds; anything else is left alone.
    void ReleaseTransform2d(CTransform2d *transform);
    // Deletes an accumulator this factory made and still holds (the collector's hook).
    void ReleaseAccTransform2d(CAccTransform2d *transform);

    size_t GetTransformCount() const { return m_transforms.size(); }
    size_t GetAccTransformCount() const { return m_accTransforms.size(); }

private:
    friend class CSingleton<CObjectFactory, 20>;
    CObjectFactory();

    std::set<CTransform2d *> m_transforms;
    std::set<CAccTransform2d *> m_accTransforms;
};
