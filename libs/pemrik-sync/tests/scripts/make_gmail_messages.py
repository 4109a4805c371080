#!/usr/bin/env python3
"""Writes RFC 822 messages with Python's own email package, and a scenario for the Gmail
fake that serves them, into a folder:

  make_gmail_messages.py OUT --count N [--first YYYY-MM-DD] [--per-day K] [--size BYTES]
  make_gmail_messages.py OUT --days-ago 10,45,90     (dates counted back from today, UTC)

Each message gets a Message-ID, a subject and a body; every third one the user label
"Work", every fifth one is unread and in the promotions category, and three messages share
a thread. OUT/scenario.json lists them with their ids, labels and files."""

import argparse
import datetime
import email.message
import email.policy
import email.utils
import json
import os


def message(index, when, size):
    msg = email.message.EmailMessage(policy=email.policy.SMTP)
    msg["From"] = f"Sender {index % 7} <sender{index % 7}@example.org>"
    msg["To"] = "Ann Example <ann.example@example.com>"
    msg["Subject"] = f"Message number {index}"
    msg["Date"] = email.utils.format_datetime(when)
    msg["Message-ID"] = f"<msg{index}@example.org>"
    body = f"Hello, this is message {index}.\n"
    if size > len(body):
        line = "The quick brown fox jumps over the lazy dog. " * 2 + "\n"
        body += line * ((size - len(body)) // len(line) + 1)
    msg.set_content(body)
    return msg.as_bytes()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--first", default="2024-01-01")
    parser.add_argument("--per-day", type=int, default=10)
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--days-ago", default="")
    args = parser.parse_args()

    if args.days_ago:
        today = datetime.datetime.now(datetime.timezone.utc).replace(hour=12, minute=0, second=0, microsecond=0)
        dates = [today - datetime.timedelta(days=int(d)) for d in args.days_ago.split(",")]
    else:
        first = datetime.datetime.fromisoformat(args.first).replace(hour=9, tzinfo=datetime.timezone.utc)
        dates = [first + datetime.timedelta(days=i // args.per_day, minutes=i % args.per_day) for i in range(args.count)]

    folder = os.path.join(args.out, "messages")
    os.makedirs(folder, exist_ok=True)
    messages = []
    for index, when in enumerate(dates):
        name = f"m{index:05d}.eml"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(message(index, when, args.size))
        labels = ["INBOX"]
        if index % 3 == 0:
            labels.append("Label_1")
        if index % 5 == 0:
            labels += ["UNREAD", "CATEGORY_PROMOTIONS"]
        messages.append({
            "id": f"m{index:05d}",
            "threadId": "t-shared" if index < 3 else f"t{index:05d}",
            "labelIds": labels,
            "internalDate": str(int(when.timestamp() * 1000)),
            "file": f"messages/{name}",
        })
    scenario = {
        "labels": [
            {"id": "INBOX", "name": "INBOX", "type": "system"},
            {"id": "UNREAD", "name": "UNREAD", "type": "system"},
            {"id": "CATEGORY_PROMOTIONS", "name": "CATEGORY_PROMOTIONS", "type": "system"},
            {"id": "Label_1", "name": "Work", "type": "user"},
        ],
        "messages": messages,
    }
    with open(os.path.join(args.out, "scenario.json"), "w") as out:
        json.dump(scenario, out)


if __name__ == "__main__":
    main()
