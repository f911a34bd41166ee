// Each family of operations registers its handlers here; families.cpp lists them.
#pragma once

namespace pendrell::core {

class Registry;
void registerFamilies(Registry& registry);

}  // namespace pendrell::core
