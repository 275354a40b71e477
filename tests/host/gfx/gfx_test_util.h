// Shared set-up for the graphics device tests: an adapter of a chosen profile and a windowed
// device without a window, of a given back-buffer size.
#pragma once

#include "host/gfx/adapter.h"
#include "host/gfx/device.h"

#include <gtest/gtest.h>

namespace gfx_test {

struct Released {
    template <class T>
    void operator()(T *p) const
    {
        if (p != nullptr)
            p->Release();
    }
};

template <class T>
using Ref = std::unique_ptr<T, Released>;

inline Ref<gfx::Adapter> MakeAdapter(gfx::ProfileKind kind)
{
    gfx::AdapterConfig config;
    config.profile = gfx::MakeProfile(kind);
    config.callLog = true;  // the tests read the calls
    return Ref<gfx::Adapter>(gfx::Adapter::Create(gfx::kSdkVersion, config));
}

inline gfx::PresentParameters WindowedParameters(uint32_t width, uint32_t height, uint32_t depthFormat = gfx::FMT_D24X8)
{
    gfx::PresentParameters pp;
    pp.windowed = true;
    pp.backBufferWidth = width;
    pp.backBufferHeight = height;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.swapEffect = gfx::SWAPEFFECT_DISCARD;
    pp.enableAutoDepthStencil = depthFormat != gfx::FMT_UNKNOWN;
    pp.autoDepthStencilFormat = depthFormat;
    pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// A device of the full profile (hardware vertex processing) or the minimal one (software).
struct DeviceFixture {
    explicit DeviceFixture(gfx::ProfileKind kind = gfx::ProfileKind::Full, uint32_t width = 64, uint32_t height = 64,
                           uint32_t depthFormat = gfx::FMT_D24X8)
        : adapter(MakeAdapter(kind))
    {
        pp = WindowedParameters(width, height, depthFormat);
        const uint32_t vp = kind == gfx::ProfileKind::Full ? gfx::CREATE_HARDWARE_VERTEXPROCESSING
                                                           : gfx::CREATE_SOFTWARE_VERTEXPROCESSING;
        gfx::Device *d = nullptr;
        EXPECT_EQ(adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, vp, &pp, &d), gfx::OK);
        device.reset(d);
    }
    Ref<gfx::Adapter> adapter;
    gfx::PresentParameters pp;
    Ref<gfx::Device> device;
};

}  // namespace gfx_test
