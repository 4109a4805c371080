/*
 * Turns chat events into JSON for the window and keeps the shared state that answers depend on. An
 * entry in `stops` is both the chat's busy mark and its stop flag, so it must be registered before
 * work starts and erased when it ends. Each registry is read and changed under its own lock.
 */
#include "pemrik_desktop/commands/ai/chat_events.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/reply.hpp"

namespace pemrik_desktop {

using nlohmann::ordered_json;

std::string to_json_text(const ChatEvent& event) {
  ordered_json out;
  out["chatId"] = event.chat_id;
  out["replyId"] = event.reply_id;
  out["kind"] = event.kind;
  if (event.text) out["text"] = *event.text;
  // Parsed back so that it nests as an object and not as a quoted string; the field must hold
  // valid JSON, or `parse` throws.
  if (event.tool) out["tool"] = ordered_json::parse(*event.tool);
  if (event.request) out["request"] = ordered_json::parse(*event.request);
  if (event.message) out["message"] = ordered_json::parse(pemrik_core::chats::to_json(*event.message));
  if (event.error) out["error"] = *event.error;
  if (event.title) out["title"] = *event.title;
  return json_text(out);
}

void emit_chat_event(Desktop& desktop, const ChatEvent& event) {
  (void)desktop.app().emit("chat-event", to_json_text(event));
}

std::string sent_json_text(std::string_view chat_id, const std::optional<std::string>& user_id,
                           std::string_view reply_id) {
  ordered_json out;
  out["chatId"] = std::string(chat_id);
  if (user_id) out["userId"] = *user_id;
  out["replyId"] = std::string(reply_id);
  return json_text(out);
}

bool answering(AppState& state, std::string_view chat_id) {
  auto stops = state.stops.lock();
  return stops->contains(std::string(chat_id));
}

std::shared_ptr<std::atomic<bool>> register_answer(AppState& state, const std::string& chat_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto stops = state.stops.lock();
  // `emplace` leaves an existing entry alone, so a second caller gets null and the running answer
  // keeps its flag.
  if (!stops->emplace(chat_id, flag).second) return nullptr;
  return flag;
}

void unregister_answer(AppState& state, const std::string& chat_id) { state.stops.lock()->erase(chat_id); }

void stop_answer(AppState& state, std::string_view chat_id) {
  auto stops = state.stops.lock();
  // Only asks for a stop: the entry stays, so the chat counts as busy until its task unregisters
  // it.
  if (auto found = stops->find(std::string(chat_id)); found != stops->end()) found->second->store(true);
}

std::shared_ptr<std::mutex> chat_file_mutex(AppState& state, const std::string& chat_id) {
  auto files = state.chat_files.lock();
  // Makes the entry on first use; later callers share that mutex. The map's lock ends on return,
  // before the caller locks the file mutex.
  auto& mutex = (*files)[chat_id];
  if (!mutex) mutex = std::make_shared<std::mutex>();
  return mutex;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips UTF-8 continuation bytes, so a cut falls before a whole character: for "né!" and 2 it
    // stops at byte 3 and returns "né".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

void add_chat_event_commands(Bodies& bodies) {
  // Replies with null even when the chat has no running answer, so a late press of Stop is no
  // error.
  bodies.add("chat_stop", {[](Desktop& desktop, const Arguments& args) {
               stop_answer(desktop.state(), args.get<std::string>("chatId"));
               return Answer::null();
             }});
  bodies.add("chat_approve", {[](Desktop& desktop, const Arguments& args) {
               if (!desktop.state().approvals.decide(args.get<std::string>("requestId"), args.get<bool>("allow")))
                 return Answer::error("That request isn't waiting any more.");
               return Answer::null();
             }});
}

}  // namespace pemrik_desktop
