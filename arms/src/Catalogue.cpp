/*
 * Keeps the one table of arms and answers lookups by three of its names. Each lookup passes the
 * field to compare to one shared scan, which walks the table in order. What comes back points into
 * the table itself, so two sides can tell that they mean the same arm by comparing addresses.
 */
#include "arms/Catalogue.h"

#include <cstring>

namespace corvena::arms {

const std::vector<ArmEntry>& allArms() {
  // Built once, on the first call, and const from then on, so pointers to its entries stay valid
  // until static destruction. The initializers must keep the field order of ArmEntry.
  static const std::vector<ArmEntry> arms{
      {.key = "6Axes",
       .description = "six-axis articulated arm RV-3SD",
       .simulatorProgram = "CorvenaGUI_6Axes",
       .componentType = "CorvenaRTC_6Axes",
       .channelName = "RV_3SD",
       .jointCount = 6,
       .statusLine2Count = 7,
       .cartesianMoves = true,
       .circularMoves = true},
      {.key = "4Axes",
       .description = "four-axis SCARA HS-4535G",
       .simulatorProgram = "CorvenaGUI_4Axes",
       .componentType = "CorvenaRTC_4Axes",
       .channelName = "HS_4535G",
       .jointCount = 4,
       .statusLine2Count = 5,
       .cartesianMoves = true,
       .circularMoves = true},
      {.key = "2Axes",
       .description = "two-axis linear table T412BK-200 + T512BK-100",
       .simulatorProgram = "CorvenaGUI_2Axes",
       .componentType = "CorvenaRTC_2Axes",
       .channelName = "T412BK_200_AND_T512BK_100",
       .jointCount = 2,
       .statusLine2Count = 3,
       .cartesianMoves = false,
       .circularMoves = true},  // in the plane of its two joint values
      {.key = "1Axis",
       .description = "single linear axis T412BK-200",
       .simulatorProgram = "CorvenaGUI_1Axis",
       .componentType = "CorvenaRTC_1Axis",
       .channelName = "T412BK_200",
       .jointCount = 1,
       .statusLine2Count = 2,
       .cartesianMoves = false,
       .circularMoves = false},
  };
  return arms;
}

namespace {
template <typename Field>
const ArmEntry* findBy(Field field, const char* value) {
  // strcmp must not be given null, so a null name counts as unknown.
  if (value == nullptr) return nullptr;
  for (const ArmEntry& a : allArms()) {
    // The whole name must match, case included: "6Axes" finds the first entry, "6axes" none.
    if (std::strcmp(a.*field, value) == 0) return &a;
  }
  return nullptr;
}
}  // namespace

const ArmEntry* findByKey(const char* key) { return findBy(&ArmEntry::key, key); }
const ArmEntry* findByComponentType(const char* t) { return findBy(&ArmEntry::componentType, t); }
const ArmEntry* findBySimulatorProgram(const char* p) { return findBy(&ArmEntry::simulatorProgram, p); }

}  // namespace corvena::arms
