#include "ClassicLink.h"

#include <algorithm>
#include <iostream>

#include "ModelLogic.h"

namespace corvena::component {

Reading classicReading(const ModelDescription& model, Query what, const StatusRecord& record) {
  Reading r;
  r.kind = Reading::Kind::ready;
  switch (what) {
    case Query::joints: {
      const int n = std::min(model.feedbackLength, static_cast<int>(record.line2.size()));
      r.joints.assign(record.line2.begin(), record.line2.begin() + n);
      break;
    }
    case Query::hand: {
      const auto& l1 = record.line1;
      r.hand = poseToMatrix(Pose{l1[0], l1[1], l1[2], l1[3], l1[4], l1[5]});
      break;
    }
    case Query::state:
      r.state = stateWord(record);
      break;
    case Query::alarms: {
      const auto list = alarmList(record);
      if (!list) {
        r.kind = Reading::Kind::unfit;
        break;
      }
      r.alarms.reserve(list->size());
      for (const auto& entry : *list) {
        r.alarms.push_back(entry ? AlarmReading{entry->code, sjisText(entry->text)} : AlarmReading{});
      }
      break;
    }
  }
  return r;
}

Result ClassicLink::send(const CommandValues& values) {
  if (!target_.valid) {
    return {kNotReady, Text::notReady};
  }
  SimulatorClient client(model_, target_.channel);
  client.setCommand(values);
  return client.sendCommand() == Delivery::delivered ? Result{kAccepted, Text::accepted}
                                                     : Result{kNotReady, Text::notReady};
}

Reading ClassicLink::read(Query what) {
  SimulatorClient client(model_, target_.channel);
  client.resetCommand(static_cast<int>(what));
  if (!target_.valid) {
    return {};
  }
  const StatusRead read = client.readStatus(held_);
  health_.note(read, model_.arm.componentType, client.channel(), kStatusFilePath);
  const bool alarms = what == Query::alarms;
  if (alarms && model_.statusRecordKept > 0 && client.statusFileOpened()) {
    std::cout << statusRecordText(model_, client.status()) << std::flush;
  }
  if (read != StatusRead::fresh) {
    return {};
  }
  Reading r = classicReading(model_, what, client.status());
  if (alarms && r.kind == Reading::Kind::ready) {
    std::cout << "Return OK" << std::endl;
  }
  return r;
}

}  // namespace corvena::component
