#include "check_job.h"

#include <exception>

#include "watched_library.h"

namespace blockhost {
namespace {

void put_words(MessageOut& message, const std::vector<std::string>& words) {
  message.number(static_cast<int64_t>(words.size()));
  for (const std::string& word : words) message.text(word);
}

std::vector<std::string> take_words(MessageIn& message) {
  std::vector<std::string> words(static_cast<std::size_t>(message.number()));
  for (std::string& word : words) word = message.text();
  return words;
}

// What a part plans and finds, as results of the session.
class SessionCheckSink : public CheckSink {
 public:
  explicit SessionCheckSink(ResultWriter& results) : results_(results) {}
  void plan(const std::string& subject, const std::string& item,
            const std::vector<std::string>& words) override {
    message_.start(MessageKind::kPlan).text(subject).text(item);
    put_words(message_, words);
    results_.send(message_);
  }
  void add(const std::string& subject, const std::string& item, bool pass,
           const Observation& observation, const std::vector<std::string>& words) override {
    message_.start(MessageKind::kItem)
        .text(subject)
        .text(item)
        .number(pass)
        .text(observation.observed)
        .text(observation.expected)
        .text(observation.where);
    put_words(message_, words);
    results_.send(message_);
  }
  void calling(unsigned index, const std::string& export_name) override {
    message_.start(MessageKind::kCalling).number(index).text(export_name);
    results_.send(message_);
  }
  void names_part(const std::string& count_export, const std::string& name_export) override {
    message_.start(MessageKind::kNamesPart).text(count_export).text(name_export);
    results_.send(message_);
  }
  void library_version(const std::string& version) override {
    message_.start(MessageKind::kLibraryVersion).text(version);
    results_.send(message_);
  }

 private:
  ResultWriter& results_;
  MessageOut message_;
};

}  // namespace

MessageOut check_part_job(const PartRequest& request, const std::string& dll,
                          const PartSettings& settings) {
  MessageOut job(MessageKind::kCheckPart);
  job.text(request.name).text(dll).number(settings.allow_growth);
  put_words(job, request.arguments);
  return job;
}

void run_check_part(MessageIn& request, ResultWriter& results) {
  const std::string name = request.text();
  const std::string dll = request.text();
  PartSettings settings;
  settings.allow_growth = request.number() != 0;
  const std::vector<std::string> arguments = take_words(request);
  const CheckCase* c = find_check_case(name);
  if (!c) throw std::invalid_argument("no part of the checks \"" + name + "\"");
  SessionCheckSink sink(results);
  try {
    c->run(dll, arguments, settings, sink);
  } catch (const LibraryError&) {
    throw;
  } catch (const std::exception& e) {
    // A fault of blockhost's own in the part: a failed check of its own, and the part ends.
    sink.ended_early(e.what());
  }
}

void read_check_result(MessageIn& result, CheckSink& sink, PartOutcome* outcome) {
  switch (result.kind()) {
    case MessageKind::kPlan: {
      const std::string subject = result.text();
      const std::string item = result.text();
      sink.plan(subject, item, take_words(result));
      break;
    }
    case MessageKind::kItem: {
      const std::string subject = result.text();
      const std::string item = result.text();
      const bool pass = result.number() != 0;
      Observation observation;
      observation.observed = result.text();
      observation.expected = result.text();
      observation.where = result.text();
      sink.add(subject, item, pass, observation, take_words(result));
      break;
    }
    case MessageKind::kCalling:
      outcome->last_call = result.number();
      outcome->last_export = result.text();
      break;
    case MessageKind::kNamesPart: {
      std::string count = result.text();
      outcome->names_parts.emplace_back(std::move(count), result.text());
      break;
    }
    case MessageKind::kLibraryVersion:
      sink.library_version(result.text());
      break;
    default:
      break;
  }
}

}  // namespace blockhost
