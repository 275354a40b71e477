/*
 * Holds one borrowed goal pointer for all readers; a later Lend replaces it.
 */
#include "ui/overlay/level_goal.h"

namespace {

const ILevelGoal *&Lent()
{
    static const ILevelGoal *goal = nullptr;
    return goal;
}

}  // namespace

const ILevelGoal *ILevelGoal::GetCurrent() { return Lent(); }

void ILevelGoal::Lend(const ILevelGoal *goal) { Lent() = goal; }

void ILevelGoal::TakeBack(const ILevelGoal *goal)
{
    // A goal taken back after another was lent must not clear its successor.
    if (Lent() == goal)
        Lent() = nullptr;
}
