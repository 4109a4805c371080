#!/usr/bin/env python3
"""Makes the exports the bounds and kill tests read.

Two exports of about 1 MB that each hold one text of 1,000 MB: a ChatGPT export whose first
conversation has a message of 1,000 MB, and a WhatsApp chat whose second line is 1,000 MB long,
each beside ordinary content; and two of about 2 MB that hold sixteen texts of 127 MB each. Python's zipfile streams them, so nothing large is held here;
and a ChatGPT export with half a surrogate pair escaped in one conversation.
Then exports large enough that an import of one takes a while, for runs killed midway: a
ChatGPT export of many conversations with pictures, a WhatsApp chat of many days with
attachments, and a Google Takeout with mail and Drive files.
Usage: make_bounds_fixtures.py <folder>; every fixture is a file directly inside it.
"""
import json
import os
import sys
import zipfile

OUT = sys.argv[1]
MB = 1 << 20


def huge(name, entry, head, tail, megabytes=1000):
    with zipfile.ZipFile(os.path.join(OUT, name), "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open(entry, "w", force_zip64=True) as f:
            f.write(head.encode())
            block = b"a" * MB
            for _ in range(megabytes):
                f.write(block)
            f.write(tail.encode())


def many(name, entry, head, parts, tail, megabytes):
    """An entry of `head`, then each part followed by `megabytes` MB of one letter, then `tail`."""
    with zipfile.ZipFile(os.path.join(OUT, name), "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open(entry, "w", force_zip64=True) as f:
            f.write(head.encode())
            block = b"b" * MB
            for part in parts:
                f.write(part.encode())
                for _ in range(megabytes):
                    f.write(block)
            f.write(tail.encode())


def conversation(cid, title, created, texts, picture=None):
    mapping = {"root": {"parent": None, "message": None}}
    parent = "root"
    for n, (role, text) in enumerate(texts):
        node = "%s-%d" % (cid, n)
        parts = [text]
        if picture and n == 0:
            parts.append({"content_type": "image_asset_pointer", "asset_pointer": "file-service://" + picture})
        mapping[node] = {"parent": parent, "message": {
            "author": {"role": role}, "create_time": created + n,
            "content": {"content_type": "multimodal_text" if picture and n == 0 else "text", "parts": parts}}}
        parent = node
    return {"id": cid, "title": title, "create_time": created, "update_time": created + len(texts),
            "current_node": parent, "mapping": mapping}


def main():
    small = json.dumps([conversation("c2", "Small", 1700000000, [("user", "hello")])])
    huge("chatgpt-huge.zip", "conversations.json",
         '[{"id": "c1", "title": "Big", "create_time": 1700000000, "current_node": "n1", "mapping": {"n1": '
         '{"parent": null, "message": {"author": {"role": "user"}, "create_time": 1700000000, "content": '
         '{"content_type": "text", "parts": ["',
         '"]}}}}}, ' + small[1:])
    huge("whatsapp-huge.zip", "WhatsApp Chat with Bob.txt",
         "12/01/2024, 10:00 - Bob: hello\n12/01/2024, 10:01 - Bob: ",
         "\n12/01/2024, 10:02 - Bob: bye\n")

    # Sixteen texts of 127 MB each, each under the bound of one value and together 2 GB: a
    # ChatGPT export of sixteen conversations with one such message each, and a WhatsApp chat
    # with sixteen such lines, each beside ordinary content.
    opening = ('{"id": "b%d", "title": "Big %d", "create_time": 1700000000, "current_node": "n1", "mapping": {"n1": '
               '{"parent": null, "message": {"author": {"role": "user"}, "create_time": 1700000000, "content": '
               '{"content_type": "text", "parts": ["')
    many("chatgpt-crowded.zip", "conversations.json", "[",
         [("" if n == 0 else '"]}}}}}, ') + opening % (n, n) for n in range(16)], '"]}}}}}, ' + small[1:], 127)
    many("whatsapp-crowded.zip", "WhatsApp Chat with Bob.txt", "12/01/2024, 10:00 - Bob: hello\n",
         ["12/01/2024, 10:%02d - Bob: " % (n + 1) if n == 0 else "\n12/01/2024, 10:%02d - Bob: " % (n + 1)
          for n in range(16)],
         "\n12/01/2024, 10:30 - Bob: bye\n", 127)

    # Half a surrogate pair, as apps that cut a text between its two halves write it.
    with zipfile.ZipFile(os.path.join(OUT, "chatgpt-surrogate.zip"), "w") as z:
        z.writestr("conversations.json", json.dumps([
            conversation("s1", "Cut \ud83d emoji", 1700000000, [("user", "half \ud83d here"),
                                                                 ("assistant", "a whole \ud83d\ude00 one")]),
            conversation("s2", "Plain", 1700000000, [("user", "nothing odd")])]))

    # Many conversations, some on the same day under the same title, some with a picture.
    conversations = []
    with zipfile.ZipFile(os.path.join(OUT, "chatgpt-many.zip"), "w", compression=zipfile.ZIP_DEFLATED) as z:
        for n in range(400):
            picture = "file-pic%d" % n if n % 10 == 0 else None
            if picture:
                z.writestr(picture + "-photo.png", b"\x89PNG\r\n\x1a\n" + bytes([n % 256]) * 2000)
            title = "Same title" if n % 7 == 0 else "Conversation %d" % n
            conversations.append(conversation("k%d" % n, title, 1700000000 + (n // 20) * 86400,
                                              [("user", "Question %d " % n + "x" * 2000),
                                               ("assistant", "Answer %d " % n + "y" * 4000)], picture))
        z.writestr("conversations.json", json.dumps(conversations))
        z.writestr("user.json", json.dumps({"email": "ann@example.org"}))

    # One chat over many days, with attachments.
    lines = []
    with zipfile.ZipFile(os.path.join(OUT, "whatsapp-many.zip"), "w", compression=zipfile.ZIP_DEFLATED) as z:
        for day in range(600):
            date = "%02d/%02d/%d" % (day % 28 + 1, day // 28 % 12 + 1, 2020 + day // 336)
            lines.append("%s, 10:00 - Bob: morning %d %s" % (date, day, "z" * 300))
            lines.append("%s, 10:05 - Ann: reply %d" % (date, day))
            if day % 20 == 0:
                name = "IMG-%d-WA0001.jpg" % day
                z.writestr(name, b"\xff\xd8\xff" + bytes([day % 256]) * 5000)
                lines.append("%s, 10:06 - Ann: %s (file attached)" % (date, name))
        z.writestr("WhatsApp Chat with Bob.txt", "\n".join(lines) + "\n")

    # A Takeout: a profile, a mailbox of many messages with attachments, many Drive files.
    with zipfile.ZipFile(os.path.join(OUT, "takeout-many.zip"), "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("Takeout/archive_browser.html", "<html><body>Takeout</body></html>\n")
        z.writestr("Takeout/Profile/Profile.json",
                   json.dumps({"displayName": "Ann", "emails": [{"value": "ann@example.org", "type": "account"}]}))
        z.writestr("Takeout/Mail/All mail Including Spam and Trash.mbox", mailbox_text(150))
        for n in range(200):
            folder = "Projects %d" % (n % 8)
            z.writestr("Takeout/Drive/%s/note %d.txt" % (folder, n), "Drive note %d\n%s\n" % (n, "w" * 3000))
            z.writestr("Takeout/Drive/%s/note %d.txt-info.json" % (folder, n),
                       json.dumps({"title": "note %d.txt" % n, "created": "2023-0%d-01T10:00:00Z" % (n % 9 + 1)}))


def mailbox_text(count):
    import email.message
    import email.policy
    out = []
    for n in range(count):
        m = email.message.EmailMessage(policy=email.policy.SMTP)
        m["From"] = "Bo <bo@example.org>"
        m["To"] = "ann@example.org"
        m["Delivered-To"] = "ann@example.org"
        m["Subject"] = "Note %d" % n
        m["Date"] = "Mon, %02d Jan 2024 10:%02d:00 +0000" % (n % 28 + 1, n % 60)
        m["Message-ID"] = "<kill-%d@example.org>" % n
        m.set_content("Hello %d.\n%s\n" % (n, "m" * 1000))
        if n % 3 == 0:
            m.add_attachment(bytes([n % 256]) * 4000, maintype="application", subtype="octet-stream",
                             filename="data-%d.bin" % n)
        raw = m.as_bytes(policy=email.policy.SMTP).replace(b"\r\n", b"\n").decode()
        out.append("From bo@example.org Mon Jan  1 10:00:00 2024\n" + raw.replace("\nFrom ", "\n>From ") + "\n")
    return "".join(out)


main()
