// The board as the holder of the player's weapons: the weapon pads select and load them, and
// the weapons ask the board where their muzzles are and how fast it goes.
#include "game/player/boost_board.h"

#include "game/actors/anim_controller.h"
#include "game/player/player.h"
#include "game/player/weapon.h"

namespace {

// The hook lines and sounds of the machine-gun, missile and smart-bomb pads.
constexpr uint32_t kPickUpHookline[3] = {13, 12, 11};
constexpr CBoostBoard::BoardSound kPickUpSound[3] = {CBoostBoard::SOUND_PickUpMGun, CBoostBoard::SOUND_PickUpMissile,
                                                     CBoostBoard::SOUND_PickUpSBomb};

}  // namespace

RwMatrix CBoostBoard::GetBoneMatrix(int32_t nodeId)
{
    if (const RwMatrix *const bone = m_animController ? m_animController->GetBoneMatrix(nodeId) : nullptr)
        return *bone;
    // A board without the bone fires from its centre.
    return m_matrix;
}

void CBoostBoard::SelectWeaponFromPadType(int type)
{
    const int weapon = type - PAD_MACHINEGUN;
    if (weapon < 0 || weapon > 2)
        return;
    m_weapons->SetCurrentWeapon(weapon);
    if (CPlayer *const player = Player())
        player->PlayHooklineFromEvent(kPickUpHookline[weapon], true);
    RestartSound(kPickUpSound[weapon]);
}

void CBoostBoard::SetWeaponFromPad(const uint32_t settings[10])
{
    if (settings)
        m_weapons->SelectWeapon(WeaponSettings::FromWords(settings));
}

int32_t CBoostBoard::GetActiveWeapon() const { return m_weapons->GetCurrentWeapon(); }

int32_t CBoostBoard::GetActiveWeaponAmmoAmount() const { return m_weapons->GetCurrentAmmo(); }
