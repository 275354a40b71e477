// The scene manager's requesters: the series of every message, which scripts show.
#include "game/flow/scene_manager.h"

namespace {

struct RequesterStep {
    int32_t type, mode, first, second;
};

constexpr RequesterStep kAllRequesters[] = {
    {0, 2, 1, 3},  {1, 2, 2, 4},  {5, 2, 3, 3},  {6, 3, 5, 6},  {7, 2, 2, 2},  {8, 2, 2, 2},  {9, 2, 2, 2},
    {10, 2, 3, 3}, {11, 2, 2, 2}, {13, 2, 2, 2}, {14, 2, 2, 2}, {15, 2, 2, 2}, {16, 2, 2, 2}, {17, 2, 2, 2},
    {19, 2, 2, 2}, {20, 2, 6, 6}, {21, 2, 2, 2}, {22, 2, 2, 2}, {23, 2, 2, 2}, {26, 2, 2, 2}, {27, 2, 2, 2},
    {28, 2, 2, 2}, {29, 2, 2, 2}, {30, 2, 2, 2}, {31, 2, 2, 2},
};

}  // namespace

std::vector<CSceneManager::RequesterAnswer> CSceneManager::ShowAllRequesters()
{
    std::vector<RequesterAnswer> answers;
    CRequester requester;
    for (const RequesterStep &step : kAllRequesters) {
        // A run that ends meanwhile answers nothing: the rest are not shown.
        const int32_t answer = requester.Show(step.type, step.mode, step.first, step.second);
        if (answer == 0)
            break;
        answers.push_back({step.type, answer});
    }
    return answers;
}
