/*
 * Turns a Reddit export into Markdown, one kind of CSV file after another. One helper reads each
 * kind and shares the `found` flag and the report; the rows then become ledger entries (posts,
 * comments, private messages, chats) or link lists (saved items, votes, subreddits). The
 * statistics come first, because the username in them helps settle the account, and the account is
 * part of the source folder and of each ledger's name. Whether the archive was a Reddit export at
 * all is judged last, once each kind has been tried. An error while reading or writing ends the
 * import at once, after earlier kinds may already have been written.
 */
#include "pemrik_core/ingest/reddit.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace pemrik_core::ingest::reddit {
namespace {

using export_csv::field;
using export_csv::Row;

constexpr std::string_view kService = "Reddit";

std::string subreddit_page(std::string_view name) { return fmt::format("{}/r/{}/", hosts::kReddit.web, name); }

// The subreddit a row names, as a link to its page; "Reddit" without one.
std::string subreddit(const Row& record) {
  const auto name = field(record, {"subreddit"});
  if (!name) return "Reddit";
  return filing::doc::link("r/" + *name, subreddit_page(*name));
}

// Absent both for a row without a date and for a date that can't be read, so callers treat the two
// cases alike.
std::optional<std::chrono::sys_seconds> time(const Row& record) {
  const auto date = field(record, {"date"});
  return date ? parse_time(*date) : std::nullopt;
}

// The heading carries the number of lines: two lines under "Upvoted" start with "## Upvoted (2)".
// An empty list gives no text, so callers can join two sections without leaving a bare heading.
std::string section(std::string_view heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  return fmt::format("## {} ({})\n\n{}\n\n", heading, lines.size(), fmt::join(lines, "\n"));
}

// The count goes into the front matter beside the service, under the key the caller names.
Status write(const Drive& drive, const VPath& path, std::string_view title, std::string_view count_key,
             std::uint64_t count, std::string body, filing::Report& report) {
  filing::doc::Doc document;
  document.front = {{"service", std::string(kService)}, {std::string(count_key), count}};
  document.title = std::string(title);
  document.body = std::move(body);
  return filing::doc::put_doc(drive, path, document, std::nullopt, report);
}

}  // namespace

// The fixed form is tried before RFC 3339; text that fits neither gives no time, and the callers
// then skip the row.
std::optional<std::chrono::sys_seconds> parse_time(std::string_view text) {
  // Stripping comes first so that the loop below sees the real end of the text. The " UTC" ending
  // has to go because the fixed pattern has no place for it: "2023-05-01 12:34:56 UTC" is read as
  // "2023-05-01 12:34:56".
  text = filing::doc::strip(text);
  while (text.ends_with(" UTC")) text.remove_suffix(4);
  if (const auto read = dates::read_fixed(text, "%Y-%m-%d %H:%M:%S")) return read->utc();
  // A fraction of a second is rounded down, before 1970 as well: half a second before the epoch
  // becomes -1.
  if (const auto read = dates::rfc3339(text)) return std::chrono::floor<std::chrono::seconds>(*read);
  return std::nullopt;
}

// An empty permalink stays empty, and one that doesn't start with "/" is returned as it came.
std::string whole_address(std::string_view permalink) {
  if (permalink.starts_with('/')) return std::string(hosts::kReddit.web) + std::string(permalink);
  return std::string(permalink);
}

// The label is worked out from the parts of the path, while the link keeps the whole address with
// its query. A path of another shape than r/{sub}/comments/{id} leaves the address as its own
// label.
std::optional<std::string> permalink_line(const Row& record) {
  const auto permalink = field(record, {"permalink"});
  if (!permalink) return std::nullopt;
  const auto address = whole_address(*permalink);
  std::string label = address;
  std::string_view path = address;
  // Only what follows the domain names the post. Should the domain occur a second time, the path
  // ends there.
  if (const auto at = path.find(hosts::kReddit.domain); at != std::string_view::npos) {
    path.remove_prefix(at + hosts::kReddit.domain.size());
    path = path.substr(0, path.find(hosts::kReddit.domain));
  }
  // The query and fragment go before the split, so that something like "?context=3" can't become
  // part of a title.
  path = path.substr(0, path.find_first_of("?#"));
  std::vector<std::string_view> parts;
  // Splits at slashes and leaves out empty parts, so leading, doubled and trailing slashes don't
  // shift the indexes used below. "/r/cooking/comments/abc/best_bread/" gives five parts, with the
  // title at index 4. `end` is capped at the size, so after the last part `start` is past the end
  // and the loop stops.
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() >= 4 && parts[0] == "r" && parts[2] == "comments") {
    const auto sub = parts[1];
    std::string title;
    if (parts.size() >= 5) {
      title = std::string(parts[4]);
      std::replace(title.begin(), title.end(), '_', ' ');
    }
    // Four parts mean a post without a title in its permalink. Five give "r/cooking: best bread",
    // and a sixth, the comment's id, adds "(comment)". With the word "comment" in the title's
    // place there is no title to show. The size test must come first, since `parts[4]` doesn't
    // exist with four parts.
    if (parts.size() == 4) label = fmt::format("r/{}", sub);
    else if (parts[4] == "comment") label = fmt::format("r/{} (comment)", sub);
    else if (parts.size() == 5) label = fmt::format("r/{}: {}", sub, title);
    else label = fmt::format("r/{}: {} (comment)", sub, title);
  }
  return "- " + filing::doc::link(label, address);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  // Handed to each read by the helper below; if it is still false at the end, the import fails.
  bool found = false;
  std::uint64_t skipped = 0;
  // Reads the rows of one kind of file, chosen by an exact match of its name. The matcher holds
  // its own copy of the list, and the views in it point at string literals, which live as long as
  // the program.
  const auto rows = [&](std::vector<std::string_view> names, std::string_view header,
                        std::vector<std::string_view> others = {}) {
    export_csv::Kind kind{[names](std::string_view last) {
                            return std::find(names.begin(), names.end(), last) != names.end();
                          },
                          header, {}, std::move(others)};
    return export_csv::read(archive, kind, kService, found, report);
  };

  auto statistics = rows({"statistics.csv"}, "statistic");
  if (!statistics) return fail(statistics.error());
  std::optional<std::string> username;
  for (const auto& record : *statistics) {
    // Lower case and spaces for underscores make "Account_Name" and "account name" the same
    // statistic.
    auto statistic = unicode::lower(field(record, {"statistic"}).value_or(std::string()));
    std::replace(statistic.begin(), statistic.end(), '_', ' ');
    if (statistic != "username" && statistic != "account name") continue;
    // A matching row without a value doesn't end the search; the first one with a value does.
    if (auto value = field(record, {"value"})) {
      username = std::move(value);
      break;
    }
  }

  const auto account = filing::account(target, username);
  auto source = filing::source_folder(drive, target.vault, "reddit", account);
  if (!source) return fail(source.error());
  // Vault and account are both part of a ledger's name, so the names differ between accounts and
  // between vaults.
  const auto prefix = fmt::format("reddit {} {}", target.vault, account);

  // The ledger comes in by reference but is moved from, so nothing may be added to it after this
  // call.
  const auto write_ledger = [&](ledger::Ledger& ledger, std::string_view folder, std::string_view title) -> Status {
    auto into = vpath::join(*source, folder);
    if (!into) return fail(into.error());
    if (auto written = std::move(ledger).write(drive, *into, title, kService, report); !written)
      return fail(written.error());
    return {};
  };
  // The key of a message without an id: its UTC seconds and its finished line. A message of
  // 2023-05-01 12:34:56 gets a key that starts with "1682944496|". Two messages with the same
  // second and the same line share a key.
  const auto seconds_key = [](std::chrono::sys_seconds at, std::string_view line) {
    return fmt::format("{}|{}", at.time_since_epoch().count(), line);
  };

  // Posts.
  auto posts = rows({"posts.csv"}, "id");
  if (!posts) return fail(posts.error());
  ledger::Ledger posts_ledger;
  posts_ledger.name = prefix + " posts";
  for (const auto& record : *posts) {
    const auto at = time(record);
    const auto title = field(record, {"title"});
    // A post needs a date and a title, which becomes the link's text; its body is optional.
    if (!at || !title) {
      ++skipped;
      continue;
    }
    const auto permalink = field(record, {"permalink"}).value_or(std::string());
    const auto address = whole_address(permalink);
    auto line = fmt::format("{} \u00b7 **{}**", subreddit(record), filing::doc::link(*title, address));
    // The url is added only when it leads away from the post. One on Reddit's own domain, or equal
    // to the post's address, would just repeat the link before it.
    if (const auto url = field(record, {"url"});
        url && url->find(fmt::format("{}/", hosts::kReddit.domain)) == std::string::npos && *url != address)
      line += " \u2192 " + filing::doc::link(*url, *url);
    if (const auto body = field(record, {"body"})) line += ": " + filing::doc::one_line(*body);
    // Without an id the key is the permalink as the row gives it, not the whole address made from
    // it.
    posts_ledger.add(*at, field(record, {"id"}).value_or(permalink), std::move(line));
  }
  if (auto written = write_ledger(posts_ledger, "posts", "Posts"); !written) return fail(written.error());

  // Comments.
  // LinkedIn's export has a Comments.csv and a messages.csv too, with these header rows.
  auto comments = rows({"comments.csv"}, "id", {"Date"});
  if (!comments) return fail(comments.error());
  ledger::Ledger comments_ledger;
  comments_ledger.name = prefix + " comments";
  for (const auto& record : *comments) {
    const auto at = time(record);
    const auto body = field(record, {"body"});
    // Here it is the body that can't be missing, because a comment has no title to show in its
    // place.
    if (!at || !body) {
      ++skipped;
      continue;
    }
    const auto permalink = field(record, {"permalink"}).value_or(std::string());
    comments_ledger.add(*at, field(record, {"id"}).value_or(permalink),
                        fmt::format("{} \u00b7 {}: {}", subreddit(record), filing::doc::link("comment", whole_address(permalink)),
                                    filing::doc::one_line(*body)));
  }
  if (auto written = write_ledger(comments_ledger, "comments", "Comments"); !written) return fail(written.error());

  // Private messages.
  auto messages = rows({"messages.csv"}, "id", {"CONVERSATION ID"});
  if (!messages) return fail(messages.error());
  auto archived = rows({"messages_archive.csv"}, "id");
  if (!archived) return fail(archived.error());
  // Archived messages join the current ones, so both end up in one ledger. The rows are moved, so
  // `archived` must not be read after this.
  for (auto& record : *archived) messages->push_back(std::move(record));
  ledger::Ledger messages_ledger;
  messages_ledger.name = prefix + " messages";
  for (const auto& record : *messages) {
    const auto at = time(record);
    const auto body = field(record, {"body"});
    if (!at || !body) {
      ++skipped;
      continue;
    }
    // A missing sender or recipient shows as "?" and doesn't cost the message.
    auto line = fmt::format("**{}** \u2192 **{}**", field(record, {"from"}).value_or("?"),
                            field(record, {"to"}).value_or("?"));
    if (const auto subject = field(record, {"subject"})) line += fmt::format(" \u00b7 \u201c{}\u201d", filing::doc::one_line(*subject));
    line += ": " + filing::doc::one_line(*body);
    // The key may be built from the finished line, so it is made before the line is moved into the
    // ledger.
    auto key = field(record, {"id"}).value_or(seconds_key(*at, line));
    messages_ledger.add(*at, std::move(key), std::move(line));
  }
  if (auto written = write_ledger(messages_ledger, "messages", "Messages"); !written) return fail(written.error());

  // Chat messages.
  auto chats = rows({"chat_history.csv"}, "message_id");
  if (!chats) return fail(chats.error());
  ledger::Ledger chats_ledger;
  chats_ledger.name = prefix + " chats";
  for (const auto& record : *chats) {
    // Chat rows carry their time in "created_at", so `time`, which looks for "date", doesn't serve
    // here.
    const auto created = field(record, {"created_at"});
    const auto at = created ? parse_time(*created) : std::nullopt;
    const auto message = field(record, {"message"});
    if (!at || !message) {
      ++skipped;
      continue;
    }
    // The view points into `user`, which therefore has to stay alive beside it. "/u/baker" is
    // shown as "baker".
    std::string_view user_view;
    const auto user = field(record, {"username"}).value_or("?");
    user_view = user;
    while (user_view.starts_with("/u/")) user_view.remove_prefix(3);
    auto line = fmt::format("**{}**", user_view);
    if (const auto channel = field(record, {"channel_name", "subreddit"})) line += " in " + filing::doc::one_line(*channel);
    line += ": " + filing::doc::one_line(*message);
    auto key = field(record, {"message_id"}).value_or(seconds_key(*at, line));
    chats_ledger.add(*at, std::move(key), std::move(line));
  }
  if (auto written = write_ledger(chats_ledger, "chats", "Chats"); !written) return fail(written.error());

  // Saved posts and comments.
  auto saved_posts = rows({"saved_posts.csv"}, "id");
  if (!saved_posts) return fail(saved_posts.error());
  auto saved_comments = rows({"saved_comments.csv"}, "id");
  if (!saved_comments) return fail(saved_comments.error());
  // Keeps the order of the rows and leaves out those without a permalink, so the result can be
  // shorter than the input.
  const auto lines_of = [](const std::vector<Row>& records, const std::function<bool(const Row&)>& keep) {
    std::vector<std::string> out;
    for (const auto& record : records)
      if (keep(record))
        if (auto line = permalink_line(record)) out.push_back(std::move(*line));
    return out;
  };
  const auto every = [](const Row&) { return true; };
  if (!saved_posts->empty() || !saved_comments->empty()) {
    auto path = vpath::join(*source, "saved.md");
    if (!path) return fail(path.error());
    auto body = section("Saved posts", lines_of(*saved_posts, every)) +
                section("Saved comments", lines_of(*saved_comments, every));
    if (auto put = write(drive, *path, "Saved on Reddit", "saved", saved_posts->size() + saved_comments->size(),
                         std::move(body), report);
        !put)
      return fail(put.error());
  }

  // Votes.
  auto votes = rows({"post_votes.csv"}, "id");
  if (!votes) return fail(votes.error());
  const auto direction = [](std::string_view wanted) {
    // Two optionals are compared, so a row without a direction matches neither "up" nor "down" and
    // is not listed.
    return [wanted](const Row& record) { return field(record, {"direction"}) == std::optional<std::string>(wanted); };
  };
  const auto up = lines_of(*votes, direction("up"));
  const auto down = lines_of(*votes, direction("down"));
  if (!up.empty() || !down.empty()) {
    auto path = vpath::join(*source, "votes.md");
    if (!path) return fail(path.error());
    if (auto put = write(drive, *path, "Posts you voted on", "votes", up.size() + down.size(),
                         section("Upvoted", up) + section("Downvoted", down), report);
        !put)
      return fail(put.error());
  }

  // Subscribed subreddits.
  auto subscribed = rows({"subscribed_subreddits.csv"}, "subreddit");
  if (!subscribed) return fail(subscribed.error());
  std::vector<std::string> names;
  for (const auto& record : *subscribed)
    if (auto name = field(record, {"subreddit"})) names.push_back(std::move(*name));
  if (!names.empty()) {
    // Sorts without regard to case; names that differ only in case keep the order the file had
    // them in.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return unicode::lower(a) < unicode::lower(b); });
    // Removes a name that equals the one before it exactly, so "Cooking" and "cooking" can both
    // stay. The document's count is taken after this step.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> lines;
    for (const auto& name : names) lines.push_back("- " + filing::doc::link("r/" + name, subreddit_page(name)));
    auto path = vpath::join(*source, "subreddits.md");
    if (!path) return fail(path.error());
    if (auto put = write(drive, *path, "Subreddits", "subreddits", lines.size(), fmt::format("{}", fmt::join(lines, "\n")),
                         report);
        !put)
      return fail(put.error());
  }

  // One warning covers posts, comments, private messages and chats together.
  if (skipped > 0) report.warnings.push_back(fmt::format("{} entries without a date or any text were skipped", skipped));
  // Checked after the last read because one recognised kind is enough to accept the archive.
  if (!found)
    return fail(error::Import{fmt::format("this doesn't look like a Reddit export: pick the .zip from {}/settings/data-request",
                                          hosts::kReddit.domain)});
  return report;
}

}  // namespace pemrik_core::ingest::reddit
