// The catalogue of arms and the two descriptions that refer to it: every arm
// has one simulator model and one component model, both on its entry, and
// what each side adds fits the entry.
#include <gtest/gtest.h>

#include <arms/Catalogue.h>
#include <link/CommandCodes.h>
#include <link/StatusFile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Component side.
#include "ModelDescription.h"
#include "ModelLogic.h"
#include "ModuleState.h"
// Simulator side.
#include "engine/Kinematics.h"
#include "engine/Profile.h"
#include "engine/State.h"
#include "shell/ArmModels.h"

using namespace corvena;

namespace {

bool inCatalogue(const arms::ArmEntry* entry) {
  for (const arms::ArmEntry& a : arms::allArms()) {
    if (&a == entry) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    out.push_back(item);
  }
  return out;
}

}  // namespace

// The CMake list generates the programs and modules: it must be the catalogue.
TEST(Catalogue, TheCMakeListIsTheCatalogueInOrder) {
  std::vector<std::string> keys;
  for (const arms::ArmEntry& a : arms::allArms()) {
    keys.push_back(a.key);
  }
  EXPECT_EQ(split(CORVENA_ARMS_LIST), keys);
}

TEST(Catalogue, NamesFollowTheKeyAndEveryLookupFindsItsEntry) {
  ASSERT_FALSE(arms::allArms().empty());
  std::set<std::string> keys, programs, types, channels;
  for (const arms::ArmEntry& a : arms::allArms()) {
    SCOPED_TRACE(a.key);
    // The CMake loops name the targets after the key.
    EXPECT_EQ(std::string(a.simulatorProgram), std::string("CorvenaGUI_") + a.key);
    EXPECT_EQ(std::string(a.componentType), std::string("CorvenaRTC_") + a.key);
    for (const char* c = a.key; *c != '\0'; ++c) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') << "key character " << *c;
    }
    EXPECT_TRUE(keys.insert(a.key).second);
    EXPECT_TRUE(programs.insert(a.simulatorProgram).second);
    EXPECT_TRUE(types.insert(a.componentType).second);
    EXPECT_TRUE(channels.insert(a.channelName).second);
    EXPECT_STRNE(a.channelName, "");
    EXPECT_STRNE(a.description, "");
    EXPECT_GE(a.jointCount, 1);
    EXPECT_LE(a.jointCount, arms::kMaxJoints);
    // Line 2 carries the joint values.
    EXPECT_GE(a.statusLine2Count, a.jointCount);
    EXPECT_LE(a.statusLine2Count, kMaxStatusLine2);
    EXPECT_EQ(arms::findByKey(a.key), &a);
    EXPECT_EQ(arms::findBySimulatorProgram(a.simulatorProgram), &a);
    EXPECT_EQ(arms::findByComponentType(a.componentType), &a);
  }
  EXPECT_EQ(arms::findByKey("3Axes"), nullptr);
  EXPECT_EQ(arms::findByComponentType("CorvenaRTC_3Axes"), nullptr);
  EXPECT_EQ(arms::findBySimulatorProgram("CorvenaRTC_6Axes"), nullptr);
  EXPECT_EQ(arms::findByKey(nullptr), nullptr);
}

TEST(ArmAgreement, EveryArmHasOneModelOnEachSide) {
  for (const ArmModel* m : allArmModels()) {
    EXPECT_TRUE(inCatalogue(&m->arm)) << m->arm.key;
  }
  for (const component::ModelDescription* m : component::allModels()) {
    EXPECT_TRUE(inCatalogue(&m->arm)) << m->arm.key;
  }
  for (const arms::ArmEntry& a : arms::allArms()) {
    SCOPED_TRACE(a.key);
    int simulator = 0, component = 0;
    for (const ArmModel* m : allArmModels()) {
      simulator += &m->arm == &a;
    }
    for (const component::ModelDescription* m : component::allModels()) {
      component += &m->arm == &a;
    }
    EXPECT_EQ(simulator, 1);
    EXPECT_EQ(component, 1);
    const ArmModel* sim = findArmModel(a.key);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(&sim->arm, &a);
    const component::ModelDescription* comp = component::findModel(a.componentType);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(&comp->arm, &a);
  }
  EXPECT_EQ(component::findModel("CorvenaRTC_3Axes"), nullptr);
  EXPECT_EQ(component::findModel("CorvenaGUI_6Axes"), nullptr);
}

TEST(ArmAgreement, TheSimulatorsOwnValuesFitTheEntry) {
  for (const arms::ArmEntry& a : arms::allArms()) {
    SCOPED_TRACE(a.key);
    const ArmModel* m = findArmModel(a.key);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < arms::kMaxJoints; ++i) {
      const JointSpec& j = m->joints[static_cast<std::size_t>(i)];
      if (i < a.jointCount) {
        EXPECT_LT(j.lowerLimit, j.upperLimit) << "joint " << i + 1;
        EXPECT_GT(j.maxSpeed, 0) << "joint " << i + 1;
      } else {
        EXPECT_EQ(j.lowerLimit, 0) << "joint " << i + 1 << " beyond the arm's joints";
        EXPECT_EQ(j.upperLimit, 0) << "joint " << i + 1 << " beyond the arm's joints";
        EXPECT_EQ(j.maxSpeed, 0) << "joint " << i + 1 << " beyond the arm's joints";
      }
    }
    EXPECT_NE(m->forward, nullptr);
    // Cartesian moves need the inverse kinematics, a circle in the joint
    // plane its mapping of plane points to joint values.
    EXPECT_EQ(m->inverse != nullptr, a.cartesianMoves || a.circularMoves);
    if (m->circleInJointPlane) {
      EXPECT_TRUE(a.circularMoves);
      EXPECT_FALSE(a.cartesianMoves);
    }
    // The meshes are in the program's data folder.
    for (const auto& mesh : m->scene.meshes) {
      const std::filesystem::path file =
          std::filesystem::path(CORVENA_SOURCE_MESH_DIR) / a.simulatorProgram / mesh.file;
      EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
  }
}

TEST(ArmAgreement, TheComponentsOwnValuesFitTheEntry) {
  for (const arms::ArmEntry& a : arms::allArms()) {
    SCOPED_TRACE(a.key);
    const component::ModelDescription* m = component::findModel(a.componentType);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->axisNum, static_cast<unsigned>(a.jointCount));
    // getFeedbackPosJoint answers from status line 2.
    EXPECT_GE(m->feedbackLength, a.jointCount);
    EXPECT_LE(m->feedbackLength, a.statusLine2Count);
    EXPECT_LE(m->statusRecordKept, a.statusLine2Count);
    EXPECT_GE(m->maxSpeedCount, a.jointCount);
    EXPECT_LE(m->maxSpeedCount, component::kMaxSpeedValues);
    EXPECT_GE(m->maxSpeedScaled, 0);
    EXPECT_LE(m->maxSpeedScaled, m->maxSpeedCount);
    EXPECT_STRNE(m->manufacturer, "");
    EXPECT_STRNE(m->manipType, "");
    EXPECT_NE(m->handMatrix, nullptr);
  }
}

// The component sends a move the catalogue says the arm offers: its model
// has the encoder, and the encoder does not refuse the move.
TEST(ArmAgreement, TheComponentEncodesTheMovesTheArmOffers) {
  using component::Encoded;
  const component::Matrix34 target = component::identityMatrix(100, 100, 100);
  const component::Matrix34 end = component::identityMatrix(200, 100, 100);
  for (const arms::ArmEntry& a : arms::allArms()) {
    SCOPED_TRACE(a.key);
    const component::ModelDescription* m = component::findModel(a.componentType);
    ASSERT_NE(m, nullptr);
    if (a.cartesianMoves) {
      ASSERT_NE(m->encodeSingleTarget, nullptr);
      for (int c : {code::moveLinearCartesianAbs, code::moveLinearCartesianRel, code::movePTPCartesianAbs,
                    code::movePTPCartesianRel}) {
        const Encoded e = m->encodeSingleTarget(c, target);
        EXPECT_NE(e.kind, Encoded::Kind::refused) << "code " << c;
        if (e.kind == Encoded::Kind::send) {
          EXPECT_EQ(e.values[0], c);
        }
      }
    }
    if (a.circularMoves) {
      ASSERT_NE(m->encodeCircle, nullptr);
      for (int c : {code::moveCircularCartesianAbs, code::moveCircularCartesianRel}) {
        const Encoded e = m->encodeCircle(c, target, end);
        EXPECT_NE(e.kind, Encoded::Kind::refused) << "code " << c;
        if (e.kind == Encoded::Kind::send) {
          EXPECT_EQ(e.values[0], c);
        }
      }
    }
  }
}

// The component's longest motion of an arm (its classic moves are waited
// for that long) covers what the simulator's planner gives for the slowest
// motions across the whole range at the arm's own speeds: each joint, and a
// straight line across the Cartesian limits where the arm moves in lines;
// paced one step a frame at 60 frames a second, the last step's frame
// included. And it is no more than a little above the longest of them.
TEST(ArmAgreement, TheLongestMotionCoversTheSlowestMotionsOfTheSimulator) {
  constexpr double kSlowestRatio = 1;  // percent: setSpeedJoint and setSpeedCartesian take whole numbers
  for (const arms::ArmEntry& a : arms::allArms()) {
    SCOPED_TRACE(a.key);
    const ArmModel* sim = findArmModel(a.key);
    const component::ModelDescription* comp = component::findModel(a.componentType);
    ASSERT_NE(sim, nullptr);
    ASSERT_NE(comp, nullptr);
    const ControllerState s = initialState(*sim);
    int longest = 0;
    for (int i = 0; i < a.jointCount; ++i) {
      const JointSpec& j = sim->joints[static_cast<std::size_t>(i)];
      StepCount count;
      count.add(angleDelta(*sim, i, j.upperLimit - j.lowerLimit), kSlowestRatio, kJointStepFactor,
                s.jointMaxSpeed[static_cast<std::size_t>(i)]);
      longest = std::max(longest, count.value());
    }
    if (a.cartesianMoves) {
      double diagonal = 0;
      for (int k = 0; k < 3; ++k) {
        const double side = sim->cartesianUpperLimit[static_cast<std::size_t>(k)] -
                            sim->cartesianLowerLimit[static_cast<std::size_t>(k)];
        diagonal += side * side;
      }
      StepCount count;
      count.add(std::sqrt(diagonal), kSlowestRatio, sim->pathStepFactor, s.linearMaxSpeed);
      longest = std::max(longest, count.value());
    }
    const double seconds = (longest + 1) / 60.0;
    EXPECT_GE(comp->longestMotionSeconds, seconds);
    EXPECT_LE(comp->longestMotionSeconds, seconds * 1.1 + 1);
  }
}
