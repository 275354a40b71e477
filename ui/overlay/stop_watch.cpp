/*
 * Keeps a reading in seconds that is worked out anew on each running tick from a clock stamp and a
 * start value, not summed up tick by tick. Start takes the stamp, Update compares the new reading
 * with the previous one to find the marks passed, and script handlers hang on one event per mark.
 * The constructor subscribes the update and the destructor undoes it.
 */
#include "ui/overlay/stop_watch.h"

#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "framework/scripting/script_event_connection.h"
#include "framework/binder/object_script.h"

namespace {

// The mark is a template parameter because the binder is handed a plain function, which has no
// other way to know which event it serves.
template <int Mark>
int ScriptEvent(scr_State *L)
{
    static const char *const kNames[CStopWatch::kMarkCount] = {"Event0", "Event1", "Event2", "Event3"};
    CStopWatch *const watch = ScriptSelfOf<CStopWatch>(L, "CStopWatch", kNames[Mark], "is not a live stopwatch");
    return watch ? ConnectScriptEventHandler(L, watch->m_Events[Mark]) : 0;
}

}  // namespace

void CStopWatch::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CStopWatch>(type, &CStopWatch::GetTime, "GetTime");
    binder->AddMethod<CStopWatch>(type, &CStopWatch::SetTime, "SetTime");
    binder->AddMethod<CStopWatch>(type, &CStopWatch::Start, "Start");
    binder->AddMethod<CStopWatch>(type, &CStopWatch::Stop, "Stop");
    binder->AddMethod<CStopWatch>(type, &CStopWatch::Reset, "Reset");
    binder->AddMethod<CStopWatch>(type, &CStopWatch::GetEventTime, "GetEventTime");
    binder->AddFunction(type, ScriptEvent<0>, "Event0");
    binder->AddFunction(type, ScriptEvent<1>, "Event1");
    binder->AddFunction(type, ScriptEvent<2>, "Event2");
    binder->AddFunction(type, ScriptEvent<3>, "Event3");
}

CStopWatch::CStopWatch(const AttributePacket &packet) : CAttributeHandler(packet)
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
    RunningTickEvent.AddDelegate(this, &CStopWatch::Update, 0);
}

CStopWatch::~CStopWatch()
{
    RunningTickEvent.RemoveDelegate(this, &CStopWatch::Update);
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

void CStopWatch::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = it.GetCommandId();
        float value = 0.0f;
        if (id == kCmdStartValue) {
            // The reading follows the start value, so a watch not yet started already shows it. A
            // value that can't be read leaves both as they were.
            if (command.ReadFloat(value))
                m_startValue = m_time = value;
        } else if (id >= kCmdMark0 && id < kCmdMark0 + kMarkCount) {
            // Command 3, for example, sets m_marks[2].
            if (command.ReadFloat(value))
                m_marks[id - kCmdMark0] = value;
        } else if (id == kCmdCountDown) {
            int32_t down = 0;
            if (command.ReadInt32(down))
                m_countDown = down != 0;
        }
    }
}

void CStopWatch::Start()
{
    // The reading itself stays until the next update, which still uses it as the previous value
    // when it looks for marks.
    m_startTime = GetGameClockMs();
    m_running = true;
}

float CStopWatch::GetEventTime(int32_t mark) const
{
    return mark >= 0 && mark < kMarkCount ? m_marks[mark] : 0.0f;
}

void CStopWatch::Update()
{
    if (!m_running)
        return;
    const float previous = m_time;
    const float elapsed = float(GetGameClockMs() - m_startTime) * 0.001f;
    // A mark is reported in the tick that crosses it, and that tick reads the mark itself; the
    // next tick reads the clock again.
    if (m_countDown) {
        m_time = m_startValue - elapsed;
        for (int i = 0; i < kMarkCount; ++i) {
            // With a mark at 10, a previous reading of 10.01 and a new one of 9.99, the reading
            // becomes 10 and the event is raised. The next tick starts from 10, which is not above
            // 10, so the mark isn't reported again. Marks with equal times all report in the same
            // tick.
            if (previous > m_marks[i] && m_time <= m_marks[i]) {
                m_time = m_marks[i];
                m_Events[i].Raise(GetInstanceName());
            }
        }
    } else {
        m_time = m_startValue + elapsed;
        for (int i = 0; i < kMarkCount; ++i) {
            if (previous < m_marks[i] && m_time >= m_marks[i]) {
                m_time = m_marks[i];
                m_Events[i].Raise(GetInstanceName());
            }
        }
    }
}
