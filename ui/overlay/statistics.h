// The player's statistics: three counters that live as long as the scene manager, which scripts
// read and reset through the global "CStatistics".
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <cstdint>

class CStatistics : public CSingleton<CStatistics, 20>, public IObject {
public:
    static const char *GetScriptTypeName() { return "CStatistics*"; }
    static const char *GetScriptGlobalName() { return "CStatistics"; }
    static void BindScript();

    ~CStatistics() override;

    void IncrementFirstCounter() { ++m_firstCounter; }
    void IncrementSecondCounter() { ++m_secondCounter; }
    uint32_t AddPlayerPoints(uint32_t points)
    {
        m_playerPoints += points;
        return points;
    }
    uint32_t GetNumPlayerPoints() const { return m_playerPoints; }
    void Reset() { m_firstCounter = m_secondCounter = m_playerPoints = 0; }

    uint32_t GetFirstCounter() const { return m_firstCounter; }
    uint32_t GetSecondCounter() const { return m_secondCounter; }

private:
    friend class CSingleton<CStatistics, 20>;
    // Publishes the global.
    CStatistics();

    uint32_t m_firstCounter = 0;
    uint32_t m_secondCounter = 0;
    uint32_t m_playerPoints = 0;
};
