/*
 * Runs one answer on a worker thread, from marking the chat busy to freeing it. `start_answer`
 * registers the stop flag and queues a `Job`; `run` calls `answer` and sends whatever must wait
 * until the chat is free. `answer` reads the chat under its file mutex, lets go of it while the
 * model works, then loads the chat again to store the reply. A failure to get an answer is
 * normally stored as a failed message, while a setup failure stores no message and reaches the
 * window as a bare "error" event.
 */
#include "pemrik_desktop/commands/ai/answer_task.hpp"

#include "pemrik_desktop/commands/ai/ai_settings.hpp"
#include "pemrik_desktop/commands/ai/chat_events.hpp"
#include "pemrik_desktop/commands/ai/provider_choice.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_ask/conversation.hpp"

#include "pemrik_core/live/timings.hpp"

#include <chrono>
#include <exception>
#include <variant>

namespace pemrik_desktop {

namespace chats = pemrik_core::chats;
namespace conversation = pemrik_ask::conversation;
using nlohmann::ordered_json;

namespace {

// Holds its own copies of the ids and the drive because the task runs after `start_answer` has
// returned. `desktop` is a plain pointer, so the Desktop must outlive the queued task.
struct Job {
  Desktop* desktop;
  pemrik_core::Drive drive;
  std::string chat_id;
  std::string user_id;
  std::string reply_id;
  std::optional<std::string> model;
  bool include_archive = false;
  // The same flag sits in the registry, where `chat_stop` sets it. Nothing resets it between the
  // first try and the retry, so one press counts for both.
  std::shared_ptr<std::atomic<bool>> stop;
};

// A failure that stores nothing: announced with "error" and no "message" once the chat is free.
struct SetupFailure {
  std::string sentence;
};

ChatEvent event_of(const Job& job, std::string kind) {
  ChatEvent event;
  event.chat_id = job.chat_id;
  event.reply_id = job.reply_id;
  event.kind = std::move(kind);
  return event;
}

// The agent's events as the window's chat events.
conversation::EventSink answer_in_chat(const Job& job) {
  // The sink keeps a reference to the job, so it must not outlive it; `answer` uses it only while
  // `run` still holds the job.
  return [&job](const conversation::Event& event) {
    ChatEvent out = event_of(job, "");
    if (const auto* step = std::get_if<conversation::Step>(&event)) {
      out.kind = "step";
      ordered_json tool;
      tool["id"] = std::string(step->id);
      tool["label"] = std::string(step->label);
      tool["name"] = std::string(step->name);
      // A step without a path sends "path" as null, so the key is present in each step.
      tool["path"] = step->path ? ordered_json(std::string(*step->path)) : ordered_json();
      out.tool = json_text(tool);
    } else if (const auto* delta = std::get_if<conversation::Delta>(&event)) {
      // An empty piece (a stream's opening chunk) carries nothing to show.
      if (delta->text.empty()) return;
      out.kind = "delta";
      out.text = std::string(delta->text);
    } else if (const auto* approval = std::get_if<conversation::Approval>(&event)) {
      out.kind = "approval";
      ordered_json request;
      request["detail"] = std::string(approval->detail);
      request["id"] = std::string(approval->id);
      request["label"] = std::string(approval->label);
      out.request = json_text(request);
    }
    emit_chat_event(*job.desktop, out);
  };
}

// Whole milliseconds, rounded down: 1999 microseconds give 1.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto took = std::chrono::steady_clock::now() - start;
  if (took.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

// Loads the chat, changes it and saves it under the chat's file mutex; the change may refuse
// (nothing is saved then). The sentence of whatever failed.
template <typename Change>
std::expected<chats::Chat, std::string> change_chat(Desktop& desktop, const pemrik_core::Drive& drive,
                                                    const std::string& chat_id, Change&& change) {
  // Declared before the guard, so the lock is released before this share of the mutex is dropped.
  auto mutex = chat_file_mutex(desktop.state(), chat_id);
  std::lock_guard hold(*mutex);
  auto chat = chats::load(drive, chat_id);
  if (!chat) return std::unexpected(err(chat.error()));
  // A refusal is no error: the caller gets the chat back unsaved and must note for itself whether
  // the change was made, as `titled` does below.
  if (!change(*chat)) return *chat;
  if (auto saved = chats::save(drive, *chat); !saved) return std::unexpected(err(saved.error()));
  return *chat;
}

// Steps 1 to 15 of an answer; a setup failure is returned, everything else is announced here
// but for the answer's last event, put in `last`: it goes out once the chat is free, so an app
// that sends again when it sees it is not refused.
std::optional<SetupFailure> answer(const Job& job, std::optional<ChatEvent>& last) {
  Desktop& desktop = *job.desktop;
  const auto start = std::chrono::steady_clock::now();
  std::expected<chats::Chat, std::string> loaded = std::unexpected(std::string());
  {
    // The mutex covers just this load. Holding it through the model's work would block every other
    // load and save of this chat until the answer ended.
    auto mutex = chat_file_mutex(desktop.state(), job.chat_id);
    std::lock_guard hold(*mutex);
    auto chat = chats::load(job.drive, job.chat_id);
    if (!chat) return SetupFailure{err(chat.error())};
    loaded = std::move(*chat);
  }
  // `question` points into `loaded->messages` and is read again for the title, so `loaded` must
  // stay alive and unchanged until the end.
  const auto question = std::ranges::find_if(loaded->messages, [&](const auto& m) { return m.id == job.user_id; });
  if (question == loaded->messages.end()) return SetupFailure{"That question is gone."};
  const auto history = loaded->branch(job.user_id);
  const auto vaults = question->scope;

  std::optional<ProviderChoice> choice;
  // This starting error is never reported: either `failure` is set and `reply` is left unread, or
  // `reply` is assigned by the asker.
  pemrik_ask::Result<conversation::Reply> reply = std::unexpected(pemrik_ask::Error(pemrik_ask::error::NoVaults{}));
  std::optional<std::string> failure;
  if (auto settings = ai_settings(job.drive); !settings) {
    failure = settings.error();
  } else if (auto chosen = asker_for(desktop, job.drive, *settings, job.model, vaults); !chosen) {
    failure = chosen.error();
  } else {
    choice = std::move(*chosen);
    choice->options.allow_changes = desktop.state().approvals;
    {
      // The attachments stay locked for the lookup alone, not while the model answers.
      auto photos = desktop.state().attachments.lock();
      if (auto found = photos->find(job.chat_id); found != photos->end()) choice->options.attachments = found->second;
    }
    choice->options.include_archive = job.include_archive;
    const auto sink = answer_in_chat(job);
    reply = choice->asker.reply(job.drive, history, choice->options, sink, *job.stop);
    if (!reply) {
      // Three outcomes: nothing means the first error stands, an error ends the task without
      // storing a reply, and a new choice gets one more try. The retry streams under the same
      // reply id, and its own failure is not retried.
      if (auto again = after_failure(desktop, job.drive, *choice, reply.error())) {
        if (!*again) return SetupFailure{again->error()};
        choice = std::move(**again);
        reply = choice->asker.reply(job.drive, history, choice->options, sink, *job.stop);
      }
    }
    if (!reply) failure = err(reply.error());
  }

  auto message = chats::Message::make(chats::Role::Assistant, job.user_id, {});
  // The id was fixed before the task started and the streamed events already carry it, so the
  // stored message must take it over.
  message.id = job.reply_id;
  message.took_ms = elapsed_ms(start);
  if (failure) {
    message.failed = true;
    message.note = *failure;
  } else {
    message.parts = reply->parts;
    message.sources = reply->sources;
    message.model = reply->model;
    message.model_name = reply->model_name;
    message.provider = reply->provider;
    message.note = reply->note;
    // Tokens stay unset only when both counts are 0; 0 in and 12 out are still stored.
    if (reply->usage.input != 0 || reply->usage.output != 0)
      message.tokens = chats::Tokens{reply->usage.input, reply->usage.output};
  }

  bool was_new = false;
  // Works on a freshly loaded chat, not on `loaded`, so changes saved while the model was
  // answering are kept.
  auto stored = change_chat(desktop, job.drive, job.chat_id, [&](chats::Chat& chat) {
    chat.push(message);
    was_new = chat.title == kNewChat;
    return true;
  });
  if (!stored) return SetupFailure{stored.error()};

  ChatEvent closing = event_of(job, failure ? "error" : "done");
  closing.message = message;
  if (failure) closing.error = *failure;
  // With no title to make, the closing event is handed to `run`, which sends it after freeing the
  // chat. A new chat's "done" goes out at once instead, so the window needn't wait for the title;
  // the chat stays busy until then.
  if (!was_new || failure) {
    last = std::move(closing);
    return std::nullopt;
  }
  emit_chat_event(desktop, closing);

  // `choice` and `reply` both hold values here, because any failure has returned above.
  const auto title = choice->asker.title(question->text(), reply->text(), choice->options.model);
  bool titled = false;
  auto named = change_chat(desktop, job.drive, job.chat_id, [&](chats::Chat& chat) {
    // A title the user gave meanwhile stays.
    if (chat.title != kNewChat) return false;
    chat.title = title;
    titled = true;
    return true;
  });
  if (!named) return SetupFailure{named.error()};
  if (titled) {
    last = event_of(job, "title");
    last->title = title;
  }
  return std::nullopt;
}

void run(const Job& job) {
  std::optional<SetupFailure> failure;
  std::optional<ChatEvent> last;
  try {
    failure = answer(job, last);
  } catch (const std::exception& e) {
    failure = SetupFailure{err(e)};
  }
  // Must come before the events below: a window that sends its next question on "done" would
  // otherwise be refused as busy. It stands after the catch so that an exception caught there
  // frees the chat too.
  unregister_answer(job.desktop->state(), job.chat_id);
  if (last) emit_chat_event(*job.desktop, *last);
  if (failure) {
    ChatEvent event = event_of(job, "error");
    event.error = failure->sentence;
    emit_chat_event(*job.desktop, event);
  }
  (void)pemrik_core::live::save_timings(job.drive);
}

}  // namespace

std::expected<void, std::string> start_answer(Desktop& desktop, const pemrik_core::Drive& drive,
                                              const std::string& chat_id, const std::string& user_id,
                                              const std::string& reply_id, std::optional<std::string> model,
                                              bool include_archive) {
  // Registering here and not in the task closes the gap while the job waits in the queue: a second
  // call in that time already finds the chat busy.
  auto stop = register_answer(desktop.state(), chat_id);
  if (!stop) return std::unexpected(std::string(kChatBusy));
  auto job = std::make_shared<Job>(Job{&desktop, drive, chat_id, user_id, reply_id, std::move(model), include_archive, stop});
  desktop.pool().submit([job] {
    Waiting long_work;
    run(*job);
  });
  return {};
}

}  // namespace pemrik_desktop
