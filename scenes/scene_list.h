#pragma once
// The show's seven scenes in their running order, for the hosts: the page
// names the scene a wait is in, the video makes a chapter of each, the
// recorder names where its keys ran out. run_show goes through this list.
#include <span>

#include "services/host.h"

namespace whisker {

std::span<const SceneInfo> show_scenes();

}  // namespace whisker
