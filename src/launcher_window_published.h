#pragma once

// What THalvane offers its form description, in the order it declares them. Kept apart from the
// window's unit, free of Windows headers, so that the build can check the description against it.

#include "forms/form_description.h"

namespace launcher {

inline constexpr forms::PublishedMember kHalvaneMembers[] = {
    {"EdXSize", forms::MemberKind::Edit},
    {"EdYSize", forms::MemberKind::Edit},
    {"EdProgram", forms::MemberKind::Edit},
    {"Timer1", forms::MemberKind::Timer},
    {"Timer1Timer", forms::MemberKind::NotifyHandler},
    {"FormCreate", forms::MemberKind::NotifyHandler},
    {"FormClose", forms::MemberKind::CloseHandler},
};

inline constexpr forms::PublishedClass kHalvaneClass{"THalvane", kHalvaneMembers};

}  // namespace launcher
