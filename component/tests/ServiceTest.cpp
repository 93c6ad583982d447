// The two servants activated in this process's POA, driven through object
// references against a stand-in simulator.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "corvena/testsupport/Support.h"

#include "ManipulatorCommonInterface_CommonSVC_impl.h"
#include "ManipulatorCommonInterface_MiddleSVC_impl.h"
#include "ModelList.h"
#include "ServiceChecks.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

// Initialised before main runs; the tests reach the POA through it once they are running.
const OrbEnvironment& orbs = addOrbEnvironment(true);

// A loaded module's worth of state and servants, for one model.
class InProcessModule {
 public:
  // Both servants get the same state_, so a setting or failure report made through one is known to
  // the other. Each is activated in the POA and then reached through a narrowed reference, as a
  // client would. Object_var releases the intermediate reference, since _narrow returns one of its
  // own.
  explicit InProcessModule(const ModelDescription& model)
      : state_(model),
        common_(new ManipulatorCommonInterface_CommonSVC_impl(state_)),
        middle_(new ManipulatorCommonInterface_MiddleSVC_impl(state_)) {
    commonId_ = orbs.poa()->activate_object(common_.get());
    middleId_ = orbs.poa()->activate_object(middle_.get());
    commonRef_ = ManipulatorCommonInterface_Common::_narrow(CORBA::Object_var(orbs.poa()->id_to_reference(commonId_)));
    middleRef_ = ManipulatorCommonInterface_Middle::_narrow(CORBA::Object_var(orbs.poa()->id_to_reference(middleId_)));
  }
  // The POA must let go of the servants before the unique_ptr members delete them.
  ~InProcessModule() {
    orbs.poa()->deactivate_object(commonId_);
    orbs.poa()->deactivate_object(middleId_);
  }
  // Hands out borrowed references and the model by reference, so the module has to outlive the
  // Target.
  Target target() { return {commonRef_.in(), middleRef_.in(), state_.model}; }

 private:
  // Declared first and so destroyed last, after the servants that were built on it.
  ModuleState state_;
  std::unique_ptr<ManipulatorCommonInterface_CommonSVC_impl> common_;
  std::unique_ptr<ManipulatorCommonInterface_MiddleSVC_impl> middle_;
  PortableServer::ObjectId_var commonId_, middleId_;
  ManipulatorCommonInterface_Common_var commonRef_;
  ManipulatorCommonInterface_Middle_var middleRef_;
};

// Gives each test a temporary root of its own, entered before the body creates a simulator or
// module. root_ is a fixture member, so it outlives both of them.
class Services : public ::testing::TestWithParam<const ModelDescription*> {
 protected:
  void SetUp() override { root_.enter(); }
  const ModelDescription& model() { return *GetParam(); }
  // Takes channel, line-2 length and file path from the model under test, so simulator and
  // servants agree. Tests that want no simulator simply do not call it.
  std::unique_ptr<StandInSimulator> standIn() {
    return std::make_unique<StandInSimulator>(model().arm.channelName, model().arm.statusLine2Count,
                                              root_.statusFile());
  }
  TempRoot root_;
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique;
// type names such as CorvenaRTC_6Axes fit.
std::string modelName(const ::testing::TestParamInfo<const ModelDescription*>& info) {
  return info.param->arm.componentType;
}

}  // namespace

TEST_P(Services, SendTheMessageOfEachOperation) {
  auto sim = standIn();
  InProcessModule module(model());
  checkMessages(module.target(), *sim);
}

TEST_P(Services, QueriesReadTheStatusFile) {
  auto sim = standIn();
  InProcessModule module(model());
  // The check gets the path as well, because it removes the file to test an absent answer.
  checkQueries(module.target(), *sim, root_.statusFile());
}

TEST_P(Services, RememberSettingsOnceSent) {
  auto sim = standIn();
  // A new module per test is what makes the check's first expectation, zeros before any setting,
  // hold.
  InProcessModule module(model());
  checkRememberedSettings(module.target(), *sim);
}

TEST_P(Services, TooShortSequencesRaiseBadParam) {
  auto sim = standIn();
  InProcessModule module(model());
  checkTooShort(module.target(), *sim);
}

TEST_P(Services, RefuseBadArgumentsAndMissingOperations) {
  auto sim = standIn();
  InProcessModule module(model());
  checkRefusals(module.target(), *sim);
}

// standIn() is left out on purpose: with nobody at the model's channel, each command and query
// must give -2.
TEST_P(Services, WithoutSimulatorAnswerNotReadyAndRememberNothing) {
  InProcessModule module(model());
  checkNoSimulator(module.target());
}

TEST_P(Services, EightClientsAtOnce) {
  auto sim = standIn();
  InProcessModule module(model());
  // Twenty rounds make 640 calls per model, enough for the eight clients to overlap.
  checkConcurrentClients(module.target(), *sim, 20);
}

// Repeats the seven tests above for each entry of allModels(), so a new model in that list is
// covered without a change here.
INSTANTIATE_TEST_SUITE_P(Models, Services, ::testing::ValuesIn(allModels()), modelName);

// The servants run in this process, so what they print can be captured. A model with
// statusRecordKept above 0 prints the record before "Return OK"; one with 0 prints that line
// alone.
TEST(ServiceOutput, GetActiveAlarmPrintsReturnOkAndTheModelsRecord) {
  TempRoot root;
  root.enter();
  for (const ModelDescription* model : allModels()) {
    SCOPED_TRACE(model->arm.componentType);
    StandInSimulator sim(model->arm.channelName, model->arm.statusLine2Count, root.statusFile());
    InProcessModule module(*model);
    StatusRecord rec;
    // The negative zero must come out as "-0", so its sign has to survive the way through the
    // status file.
    rec.line1 = {365, -0.0, 730, 0, 0, 12.5};
    rec.line2 = {1.5, 2, 100, 4, 100};
    sim.setRecord(rec);
    ::testing::internal::CaptureStdout();
    AlarmSeq_var alarms;
    RETURN_ID_var r = module.target().common->getActiveAlarm(alarms.out());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->id, 0);
    std::string expected = "Return OK\n";
    if (model->statusRecordKept > 0) {
      // The record's five line-2 values: those the model keeps, zeros after them.
      const char* const given[] = {"1.5", "2", "100", "4", "100"};
      std::string line2;
      for (int i = 0; i < 5; ++i) {
        // Values past the kept count print as 0: with two kept, the line reads 1.5 2 0 0 0.
        line2 += std::string(i > 0 ? " " : "") + (i < model->statusRecordKept ? given[i] : "0");
      }
      expected = "365 -0 730 0 0 12.5\n" + line2 + "\n0 0 0 0 0 0\n";
      // Only the beginning is fixed, since more output may stand between the record and "Return
      // OK". ASSERT stops here with the full text if the record is wrong.
      ASSERT_EQ(out.compare(0, expected.size(), expected), 0) << out;
      EXPECT_NE(out.find("\nReturn OK\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, expected);
    }
    // Not ready: the record is still printed, "Return OK" is not.
    sim.setAnswer(StandInSimulator::Answer::stale);
    ::testing::internal::CaptureStdout();
    r = module.target().common->getActiveAlarm(alarms.out());
    const std::string stale = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->id, -2);
    EXPECT_EQ(stale.find("Return OK"), std::string::npos);
    // Empty exactly for the models that print no record, so both directions are checked.
    EXPECT_EQ(stale.empty(), model->statusRecordKept == 0) << stale;
    if (model->statusRecordKept > 0) {
      EXPECT_NE(stale.find("2013 11 27 14 5 9 250\n"), std::string::npos) << stale;
    }
  }
}

// Reads the strings straight from the references, without the conversion to UTF-8 that text-line
// results go through. No simulator is needed: getManipInfo answers without one and
// moveGripper(101) fails on its argument.
TEST(ServiceOutput, ResultCommentsAreShiftJis) {
  TempRoot root;
  root.enter();
  InProcessModule module(model6Axes());
  ManipInfo_var info;
  RETURN_ID_var r = module.target().common->getManipInfo(info.out());
  EXPECT_EQ(std::string(r->comment), sjisText(Text::accepted));
  EXPECT_EQ(std::string(info->manufactur), utf8ToSjis("三菱電機"));
  r = module.target().middle->moveGripper(101);
  EXPECT_EQ(std::string(r->comment), sjisText(Text::badArgument));
}

// Classic queries against a status path that is not a regular file, and the
// one-line reports of failing and recovering queries.

namespace {

// Runs `f` on its own thread; false when it has not returned within `seconds`
// (the thread is then left behind, detached).
template <typename F>
bool returnsWithin(F f, int seconds) {
  // Shared ownership keeps the flag alive for a detached thread that finishes after this function
  // has returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([f, done] {
    f();
    *done = true;
  });
  const bool ok = testsupport::waitFor([&] { return done->load(); }, seconds);
  if (ok) {
    // The flag is set as the thread's last step, so the join above is short; a thread that is
    // still blocked could not be joined without blocking the test too.
    t.join();
  } else {
    t.detach();
  }
  return ok;
}

}  // namespace

// Opening a FIFO for reading normally waits for a writer, and here none comes. The calls run under
// a time limit, so a blocking open fails the test instead of hanging it.
TEST(ClassicQueries, AFifoAtTheStatusPathIsNotReadyAndBlocksNothing) {
  TempRoot root;
  root.enter();
  ASSERT_EQ(::mkfifo(root.statusFile().c_str(), 0600), 0);
  StandInSimulator sim(model6Axes().arm.channelName, model6Axes().arm.statusLine2Count, root.statusFile());
  sim.setAnswer(StandInSimulator::Answer::none);  // the FIFO stays in place
  InProcessModule module(model6Axes());
  const Target t = module.target();
  ::testing::internal::CaptureStderr();
  // 1 is none of the expected ids, so a call that was never reached shows.
  int ids[3] = {1, 1, 1};
  EXPECT_TRUE(returnsWithin(
      [&] {
        JointPos_var pos;
        // The temporary _var owns the returned structure and frees it once the id has been read.
        ids[0] = RETURN_ID_var(t.common->getFeedbackPosJoint(pos.out()))->id;
        CORBA::ULong word = 0;
        ids[1] = RETURN_ID_var(t.common->getState(word))->id;
        // A command after the two failed queries shows that they left nothing locked.
        ids[2] = RETURN_ID_var(t.common->servoON())->id;
      },
      60));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids[0], -2);
  EXPECT_EQ(ids[1], -2);
  EXPECT_EQ(ids[2], 0);
  // Two queries fail for the same reason, but the reason is printed once.
  EXPECT_EQ(testsupport::countLinesWith(err, "missing or not rewritten"), 1) << err;
}

// Takes one module through no simulator, stale file, fresh file and removed file, and compares
// what reaches stderr at each change. The order matters, because a line is printed only when the
// situation differs from that of the previous query.
TEST(ClassicQueries, SayOnceWhenTheyFailAndOnceWhenTheyRecover) {
  TempRoot root;
  root.enter();
  const ModelDescription& model = model4Axes();
  InProcessModule module(model);
  const Target t = module.target();
  auto query = [&] {
    JointPos_var pos;
    return RETURN_ID_var(t.common->getFeedbackPosJoint(pos.out()))->id;
  };
  const std::string noSim = "CorvenaRTC_4Axes: queries failing: no simulator at channel HS_4535G";
  const std::string noFile = "CorvenaRTC_4Axes: queries failing: status file " +
                             std::filesystem::canonical(root.root()).string() +
                             "/Info.dat missing or not rewritten: a simulator and its component must run two "
                             "levels below one common folder\n";
  const std::string again = "CorvenaRTC_4Axes: queries answered again\n";

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(query(), -2);
  EXPECT_EQ(query(), -2);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testsupport::countLinesWith(err, "queries"), 1) << err;
  // rfind with position 0 matches only at the very start, so this is a prefix check; the rest of
  // the line is left open.
  EXPECT_EQ(err.rfind(noSim, 0), 0u) << err;

  // Created only now, because the queries above need an empty channel.
  auto sim = std::make_unique<StandInSimulator>(model.arm.channelName, model.arm.statusLine2Count, root.statusFile());
  struct Step {
    StandInSimulator::Answer answer;
    int id;
    std::string line;  // printed by the first query of the step, then nothing
  };
  // The first step moves from one failure to another: a new reason is reported although no query
  // succeeded in between. The later steps alternate, which shows that each change is reported
  // again and not just the first.
  const Step steps[] = {
      {StandInSimulator::Answer::stale, -2, noFile},
      {StandInSimulator::Answer::fresh, 0, again},
      {StandInSimulator::Answer::stale, -2, noFile},
      {StandInSimulator::Answer::fresh, 0, again},
  };
  for (const Step& step : steps) {
    sim->setAnswer(step.answer);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(query(), step.id);
    EXPECT_EQ(query(), step.id);
    CarPosWithElbow p;
    // The third query goes through the other servant and must add no line, so both share one
    // record of what was reported.
    EXPECT_EQ(RETURN_ID_var(t.middle->getFeedbackPosCartesian(p))->id, step.id);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, step.line);
  }
  // The file removed: missing, said once.
  sim->setAnswer(StandInSimulator::Answer::none);
  // The simulator no longer writes, so removing the file leaves it absent. The last step was
  // answered, which is why this failure is reported.
  std::filesystem::remove(root.statusFile());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(query(), -2);
  EXPECT_EQ(query(), -2);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, noFile);
  // Commands never report.
  sim.reset();
  ::testing::internal::CaptureStderr();
  // Without a simulator the command fails with -2 but stays silent; only queries print such lines.
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, -2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Checks that a file is accepted because it was rewritten for the query and not because its time
// looks recent.
TEST(ClassicQueries, AFileWrittenJustBeforeTheQueryAndNotRewrittenIsStale) {
  TempRoot root;
  root.enter();
  const ModelDescription& model = model2Axes();
  StandInSimulator sim(model.arm.channelName, model.arm.statusLine2Count, root.statusFile());
  InProcessModule module(model);
  const Target t = module.target();
  int fresh = 0;
  // Whether file and query share a millisecond is chance, so forty rounds make that case likely to
  // occur.
  for (int i = 0; i < 40; ++i) {
    sim.setAnswer(StandInSimulator::Answer::none);
    StatusRecord r;
    // The simulator is told not to answer, so this file comes from the test alone and its content
    // is valid; only its age can make the query fail.
    ASSERT_TRUE(writeStatusFile(root.statusFile(), r,
                                model.arm.statusLine2Count));  // stamped now, often the query's millisecond
    JointPos_var pos;
    EXPECT_EQ(RETURN_ID_var(t.common->getFeedbackPosJoint(pos.out()))->id, -2) << "round " << i;
    // Answered the same way straight after, the new file is fresh.
    sim.setAnswer(StandInSimulator::Answer::fresh);
    // The comparison adds 1 for each accepted answer, so the total below must reach one per round.
    fresh += RETURN_ID_var(t.common->getFeedbackPosJoint(pos.out()))->id == 0;
  }
  EXPECT_EQ(fresh, 40);
}
