// The Gmail messages the import benchmarks read, as Gmail's Takeout writes them: X-GM-THRID
// and X-Gmail-Labels first, a block of Received lines, a plain and an HTML alternative, now
// and then an attachment. Used by the mail and the Takeout import benchmarks.
#pragma once

#include "support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>

namespace bench_mail {

// Kept apart from message() so that the same text can go into an mbox behind this line or into a
// Maildir file without it. The mail import's grep counts lines starting with "From ", which the
// "From:" header doesn't match because of its colon.
inline constexpr const char* kEnvelope = "From 1798765432109876543@xxx Wed May 08 04:30:00 +0000 2024\n";

// Whole words are added until the size is reached, so the result runs a little over `bytes`. It
// ends with a newline, even when `bytes` is 0.
inline std::string words(std::mt19937& random, std::size_t bytes) {
  const auto& vocabulary = bench_support::vocabulary();
  std::string out;
  std::size_t line = 0;
  while (out.size() < bytes) {
    const auto& word = vocabulary[random() % vocabulary.size()];
    out += word;
    line += word.size() + 1;
    // The count includes the space after each word: at 68, a five-letter word makes it 74, and the
    // line breaks at 73 characters.
    if (line > 70) {
      out += "\n";
      line = 0;
    } else {
      out += ' ';
    }
  }
  out += "\n";
  return out;
}

inline std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read back six at a time; missing bytes count as zero and their
    // digits become '='. A lone "M" (0x4D) gives 19, 16 and two pads: "TQ==". The casts keep bytes
    // above 127 from turning negative and setting the higher bits.
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    // 19 groups of four digits make the 76 characters MIME allows on a line.
    if ((i / 3 + 1) % 19 == 0) out += "\n";
  }
  return out + "\n";
}

// One message as Gmail's Takeout writes it, without its envelope line.
inline std::string message(std::mt19937& random, int number) {
  static const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* kLabels[] = {"Inbox,Category Updates", "Archived,Category Promotions", "Sent",
                                  "Important,Inbox,Opened", "Archived,Work"};
  // Stopping at 28 gives a day that every month has.
  const int day = 1 + static_cast<int>(random() % 28), month = static_cast<int>(random() % 12);
  const int year = 2012 + static_cast<int>(random() % 13);
  const std::string sender = fmt::format("person{}@example.com", random() % 5000);
  std::string subject = words(random, 30 + random() % 40);
  // A newline inside the subject would end the header early, so all become spaces; the last
  // character is then set back to a newline, which is why the format below has none between the
  // subject and "Date:".
  std::replace(subject.begin(), subject.end(), '\n', ' ');
  subject.back() = '\n';
  std::string out = fmt::format(
      "X-GM-THRID: {}\nX-Gmail-Labels: {}\nDelivered-To: owner@example.com\n", 1700000000000000000ull + number,
      kLabels[random() % 5]);
  for (int hop = 0; hop < 4; ++hop)
    out += fmt::format(
        "Received: from mail{0}.example.net (mail{0}.example.net. [203.0.113.{1}])\n        by mx.google.com with "
        "ESMTPS id {2:x}\n        for <owner@example.com>; {3}, {4} {5} {6} 10:{7:02}:00 -0700 (PDT)\n",
        hop, random() % 255, random(), kDays[random() % 7], day, kMonths[month], year, random() % 60);
  out += fmt::format(
      "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.com; s=s1;\n        h=from:to:subject:date; "
      "bh={0:x}{0:x};\n        b={1:x}{1:x}{1:x}{1:x}{1:x}{1:x}\n",
      random(), random());
  // The message number leads the Message-ID, so two messages differ even if their random parts are
  // equal.
  out += fmt::format("From: Person {0} <{1}>\nTo: Owner <owner@example.com>\nSubject: {2}Date: {3}, {4} {5} {6} "
                     "10:{7:02}:00 -0700\nMessage-ID: <{8}.{9:x}@mail.example.com>\nMIME-Version: 1.0\n",
                     random() % 5000, sender, subject, kDays[random() % 7], day, kMonths[month], year, random() % 60,
                     number, random());
  const std::string text = words(random, 900 + random() % 1400);
  std::string html = "<div dir=\"ltr\"><p>";
  for (char c : text) html += c == '\n' ? std::string("</p>\n<p>") : std::string(1, c);
  html += "</p></div>\n";
  const bool attached = number % 50 == 0;
  out += fmt::format("Content-Type: multipart/{}; boundary=\"b{}\"\n\n", attached ? "mixed" : "alternative", number);
  if (attached) out += fmt::format("--b{0}\nContent-Type: multipart/alternative; boundary=\"a{0}\"\n\n", number);
  // The two text forms sit directly in the outer "b" boundary, or one level down in "a" when an
  // attachment needs the outer level. Message 50 uses a50 inside b50, message 51 only b51.
  const std::string inner = attached ? fmt::format("a{}", number) : fmt::format("b{}", number);
  out += fmt::format("--{0}\nContent-Type: text/plain; charset=\"UTF-8\"\n\n{1}\n--{0}\n"
                     "Content-Type: text/html; charset=\"UTF-8\"\n\n{2}\n--{0}--\n",
                     inner, text, html);
  if (attached) {
    std::string data(3000, '\0');
    for (char& c : data) c = static_cast<char>(random());
    // base64() ends its text with a newline, so the closing boundary starts on a line of its own.
    out += fmt::format("--b{0}\nContent-Type: application/octet-stream; name=\"data-{0}.bin\"\n"
                       "Content-Disposition: attachment; filename=\"data-{0}.bin\"\nContent-Transfer-Encoding: base64\n\n"
                       "{1}--b{0}--\n",
                       number, base64(data));
  }
  return out;
}

}  // namespace bench_mail
