// The collision layers the game classes define, each with the partner layers it lists. The
// layer matrix is symmetric: a pair collides whichever of its two layers lists the other.
#pragma once

#include <utility>
#include <vector>

namespace test_support {

inline const std::vector<std::pair<int, std::vector<int>>> &GameClassLayers()
{
    static const std::vector<std::pair<int, std::vector<int>>> layers = {
        {9, {2, 3, 17}},                             // the electric field
        {10, {2, 3, 12, 13}},                        // the missile
        {11, {10, 5, 12, 13, 2, 3}},                 // the smart bomb
        {12, {2, 3, 12, 16, 14, 5, 6, 18, 10, 17}},  // the enemy
        {13, {13, 2, 3, 12, 16, 14, 5, 10, 17}},     // the enemy
        {15, {17, 4, 5}},                            // the destructible prop
        {16, {2, 3, 12, 16, 14, 18, 17}},            // the actor's physics
        {17, {20, 2, 3, 16, 14, 12, 9}},             // the board
        {18, {12}},                                  // the weapons
        {19, {10, 6}},                               // the boss
        {20, {17}},                                  // the boss
        {21, {17, 10, 5}},                           // the boss
        {22, {17, 10, 6, 18, 5, 11}},                // the boss
    };
    return layers;
}

}  // namespace test_support
