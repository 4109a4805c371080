#!/usr/bin/env python3
"""Makes the mailboxes the mail import tests read, in the layouts mail programs leave.

Messages are made by Python's email package and mboxes by its mailbox module; a few header
lines are set by hand as real mailers write them (Gmail's envelope and its X-GM-THRID and
X-Gmail-Labels lines, encoded words in ISO-8859-1, a mislabelled charset). PDFs are made by
Ghostscript, pictures by ImageMagick and zips by zip.
Usage: make_mail_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import email.message
import email.policy
import mailbox
import os
import shutil
import subprocess
import sys

OUT = sys.argv[1]
GMAIL_ENVELOPE = "1798765432109876543@xxx Wed May 08 04:30:00 +0000 2024"


def path(*parts):
    full = os.path.join(OUT, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def pdf(text):
    source = path("made.ps")
    target = path("made.pdf")
    with open(source, "w") as f:
        f.write("%!PS\n/Helvetica findfont 14 scalefont setfont 72 720 moveto (" + text + ") show showpage\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + target, source], check=True)
    with open(target, "rb") as f:
        data = f.read()
    os.remove(source)
    os.remove(target)
    return data


def message(subject, sender="Ana Lima <ana@example.org>", to="Bo <bo@example.org>", date=None, msgid=None,
            body="Hello.\n", cte=None, charset="utf-8", **headers):
    m = email.message.EmailMessage()
    if sender:
        m["From"] = sender
    if to:
        m["To"] = to
    if subject is not None:
        m["Subject"] = subject
    if date:
        m["Date"] = date
    if msgid:
        m["Message-ID"] = msgid
    for name, value in headers.items():
        m[name.replace("_", "-")] = value
    if cte:
        m.set_content(body, charset=charset, cte=cte)
    else:
        m.set_content(body, charset=charset)
    return m


def with_boundary(m, boundary):
    if m.is_multipart():
        m.set_boundary(boundary)
    return m


def raw(m):
    return m.as_bytes(policy=email.policy.default.clone(linesep="\n"))


def prepend(lines, data):
    """Header lines set by hand in front of a message's own, as Gmail writes its own lines."""
    return b"".join(line.encode("utf-8") + b"\n" for line in lines) + data


def write_mbox(target, messages, envelope=None):
    """An mbox by Python's mailbox module; `envelope` is the text after "From " on each separator."""
    box = mailbox.mbox(path(target), create=True)
    box.lock()
    for data in messages:
        # Bytes that open with an envelope keep it; the module quotes body lines that start "From ".
        box.add(b"From " + envelope.encode() + b"\n" + data if envelope else data)
    box.flush()
    box.unlock()
    box.close()


def gmail_messages(attachment_pdf):
    out = []
    # 1. Quoted-printable UTF-8 text, an encoded-word subject, a date west of UTC late at night,
    #    Gmail's labels with a blank piece, a folded thread id and body lines that mboxes quote.
    m = message("Grüße aus Köln", date="Tue, 7 May 2024 23:30:00 -0500", msgid="<qp-1@example.org>",
                body="Köln is lovely.\nFrom here on it gets long.\n>>From quoted twice\n", cte="quoted-printable")
    out.append(prepend(["X-GM-THRID: 1798765432109876543", " 42", "X-Gmail-Labels: Inbox, ,Important"], raw(m)))
    # 2. Base64 text, an ISO-8859-1 encoded-word subject set by hand, a PDF with an RFC 2231
    #    name, an unnamed PDF, a second report.pdf and an attachment called Message.MD.
    m = message("placeholder", date="Wed, 8 May 2024 09:15:00 +0000", msgid="<b64-2@example.org>",
                body="Das Protokoll liegt bei.\n", cte="base64")
    m.add_attachment(attachment_pdf, maintype="application", subtype="pdf", filename="Prüfbericht.pdf")
    for name in (None, "report.pdf", "report.pdf"):
        m.add_attachment(attachment_pdf, maintype="application", subtype="pdf", filename=name)
    m.add_attachment("not the message", subtype="markdown", filename="Message.MD")
    with_boundary(m, "b-two")
    data = raw(m).replace(b"Subject: placeholder", b"Subject: =?ISO-8859-1?Q?Pr=FCfbericht_f=FCr_M=E4rz?=")
    data = data.replace(b"Message-ID: <b64-2@example.org>", b"Message-ID: <b64-2@example.org> <b64-2b@example.org>")
    out.append(prepend(["X-GM-THRID: 1798765432109876544", "X-Gmail-Labels: Sent"], data))
    # 3. Group addresses in To and Cc, and a sender with only an address.
    m = message("Team news", sender="carl@example.org", to="Team: ana@example.org, Bo <bo@example.org>;",
                date="Thu, 9 May 2024 12:00:00 +0200", msgid="<group-3@example.org>", Cc="Friends: dee@example.org;")
    out.append(prepend(["X-GM-THRID: 3", "X-Gmail-Labels: Inbox"], raw(m)))
    # 4. A text part labelled utf-8 holding Latin-1 bytes, and one naming an unknown charset.
    mislabelled = (b"From: Ana Lima <ana@example.org>\nTo: bo@example.org\nSubject: Stadt\n"
                   b"Date: Fri, 10 May 2024 08:00:00 +0000\nMessage-ID: <latin-4@example.org>\n"
                   b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b-four\"\n\n"
                   b"--b-four\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                   b"K\xf6ln am Rhein\n--b-four\nContent-Type: text/plain; charset=x-unknown-charset\n"
                   b"Content-Disposition: attachment; filename=\"gruss.txt\"\nContent-Transfer-Encoding: 8bit\n\n"
                   b"Gr\xc3\xbc\xc3\x9fe\n--b-four--\n")
    out.append(prepend(["X-GM-THRID: 4", "X-Gmail-Labels: Inbox"], mislabelled))
    # 5. No Message-ID, no Date and no Subject, with attachment names that climb.
    m = message(None, body="Nothing dated here.\n")
    for name in ("../x", "/etc/passwd", "..\\x"):
        m.add_attachment(b"climb", maintype="application", subtype="octet-stream", filename=name)
    with_boundary(m, "b-five")
    out.append(prepend(["X-Gmail-Labels: Archived"], raw(m)))
    # 6. An attached message without a name, and no sender at all.
    inner = message("Inner", date="Sat, 11 May 2024 07:00:00 +0000", msgid="<inner-6@example.org>",
                    body="The forwarded text.\n")
    m = message("Fwd: Inner", sender=None, date="Sat, 11 May 2024 08:00:00 +0000", msgid="<outer-6@example.org>")
    m.add_attachment(inner)
    del m.get_payload()[1]["Content-Disposition"]
    with_boundary(m, "b-six")
    out.append(prepend(["X-Gmail-Labels: Inbox"], raw(m)))
    with open(path("inner.eml"), "wb") as f:
        f.write(raw(inner))
    # 7 and 8. Two messages with the same day, subject and sender.
    for n in (7, 8):
        m = message("Same subject", date="Sun, 12 May 2024 10:00:00 +0000", msgid=f"<same-{n}@example.org>",
                    body=f"Copy {n}.\n")
        out.append(prepend(["X-Gmail-Labels: Inbox"], raw(m)))
    # 9. A message dated 30 February, which files as undated.
    m = message("Leap", date="Fri, 30 Feb 2024 10:00:00 +0000", msgid="<feb-10@example.org>")
    out.append(prepend(["X-Gmail-Labels: Inbox"], raw(m)))
    # 10. A body in a charset no table knows, whose bytes are UTF-8.
    out.append(b"From: Ana Lima <ana@example.org>\nSubject: Unknown charset\nDate: Mon, 13 May 2024 08:00:00 +0000\n"
               b"Message-ID: <unknown-11@example.org>\nMIME-Version: 1.0\n"
               b"Content-Type: text/plain; charset=x-unknown-charset\nContent-Transfer-Encoding: 8bit\n\n"
               b"Gr\xc3\xbc\xc3\x9fe aus K\xc3\xb6ln\n")
    return out


def junk_mbox():
    """Bytes that are no email at all between two good messages. formail folds a separator
    followed by a line that is no header into the message before, so this one is not compared."""
    first = raw(message("Before", date="Mon, 13 May 2024 08:00:00 +0000", msgid="<junk-1@example.org>"))
    last = raw(message("After", date="Mon, 13 May 2024 09:00:00 +0000", msgid="<junk-3@example.org>"))
    write_mbox("junk.mbox", [first, b"\x00\x01\x02 this is no header\n", last], envelope=GMAIL_ENVELOPE)


def crlf_mbox():
    """Two messages written with CRLF line ends, as some exporters write them."""
    parts = []
    for n, subject in ((1, "Windows one"), (2, "Windows two")):
        m = message(subject, date=f"Mon, 13 May 2024 0{n}:00:00 +0000", msgid=f"<crlf-{n}@example.org>",
                    body="Line one.\nLine two.\n")
        data = m.as_bytes(policy=email.policy.SMTP)
        parts.append(b"From " + GMAIL_ENVELOPE.encode() + b"\r\n" + data + b"\r\n")
    with open(path("crlf.mbox"), "wb") as f:
        f.write(b"".join(parts))


def thunderbird():
    """A Thunderbird profile's mail folders: Local Folders with subfolders and an IMAP account."""
    local = os.path.join("thunderbird", "Mail", "Local Folders")
    inbox = [raw(message("Welcome", sender="Shop <news@shop.example>", to="me@home.example",
                         date="Mon, 1 Jan 2024 10:00:00 +0100", msgid="<tb-1@example.org>")),
             raw(message("Second", date="Tue, 2 Jan 2024 10:00:00 +0100", msgid="<tb-2@example.org>"))]
    write_mbox(os.path.join(local, "Inbox"), inbox, envelope="- Mon Jan  1 10:00:00 2024")
    write_mbox(os.path.join(local, "Inbox.sbd", "Work"),
               [raw(message("Budget", date="Wed, 3 Jan 2024 10:00:00 +0100", msgid="<tb-3@example.org>")),
                raw(message("Welcome", sender="Shop <news@shop.example>", date="Mon, 1 Jan 2024 10:00:00 +0100",
                            msgid="<tb-1@example.org>"))],
               envelope="- Wed Jan  3 10:00:00 2024")
    write_mbox(os.path.join(local, "Sent"),
               [raw(message("Reply", sender="Owner <owner@home.example>", to="ana@example.org",
                            date="Thu, 4 Jan 2024 10:00:00 +0100", msgid="<tb-4@example.org>"))],
               envelope="- Thu Jan  4 10:00:00 2024")
    for name in ("Inbox.msf", "Sent.msf", os.path.join("Inbox.sbd", "Work.msf")):
        with open(path(local, name), "w") as f:
            f.write("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n")
    with open(path(local, "notes"), "w") as f:
        f.write("not a mailbox\n")
    write_mbox(os.path.join("thunderbird", "ImapMail", "imap.example.com", "INBOX"),
               [raw(message("From IMAP", date="Fri, 5 Jan 2024 10:00:00 +0100", msgid="<tb-5@example.org>",
                            Delivered_To="Owner@Home.Example"))],
               envelope="- Fri Jan  5 10:00:00 2024")


def apple_mail():
    """What Apple Mail's Export Mailbox saves: a folder per mailbox with mbox and table_of_contents."""
    boxes = {
        "Inbox.mbox": [raw(message("Apple one", sender="Ana <ana@example.org>", to="Me <owner@mac.example>",
                                   date="Mon, 6 May 2024 10:00:00 +0000", msgid="<am-1@example.org>",
                                   X_Original_To="owner@mac.example"))],
        "Sent Messages.mbox": [raw(message("Apple sent", sender="Owner <owner@mac.example>",
                                           date="Tue, 7 May 2024 10:00:00 +0000", msgid="<am-2@example.org>"))],
        "Work, Projects.mbox": [raw(message("Apple work", date="Wed, 8 May 2024 10:00:00 +0000",
                                            msgid="<am-3@example.org>"))],
    }
    for folder, messages in boxes.items():
        write_mbox(os.path.join("applemail", folder, "mbox"), messages)
        with open(path("applemail", folder, "table_of_contents"), "wb") as f:
            f.write(b"\x00\x00\x00\x03binary index")
    with open(path("applemail", "Loose", "again.eml"), "wb") as f:
        f.write(raw(message("Apple one", sender="Ana <ana@example.org>", date="Mon, 6 May 2024 10:00:00 +0000",
                            msgid="<am-1@example.org>")))


def loose():
    with open(path("loose", "Archive", "2019", "note.eml"), "wb") as f:
        f.write(raw(message("Old note", date="Tue, 1 Jan 2019 10:00:00 +0000", msgid="<note-2019@example.org>")))
    with open(path("loose", "top.eml"), "wb") as f:
        f.write(raw(message("Top note", date="Wed, 2 Jan 2019 10:00:00 +0000", msgid="<top-2019@example.org>")))


def dash_mbox():
    """A single .mbox whose envelopes have the sender "-", as Thunderbird writes them."""
    write_mbox("Archive.mbox",
               [raw(message(f"Dash {n}", date=f"Mon, {n} Apr 2024 10:00:00 +0000", msgid=f"<dash-{n}@example.org>"))
                for n in (1, 2)],
               envelope="- Mon Apr  1 10:00:00 2024")


def many_mbox():
    """Twenty-four messages with an attachment each, for the runs that are cut short."""
    messages = []
    for n in range(24):
        m = message(f"Numbered {n:02}", date=f"Mon, 3 Jun 2024 {n // 4:02}:{n % 4 * 15:02}:00 +0000",
                    msgid=f"<many-{n}@example.org>", body=f"Message number {n}.\n" * 20)
        m.add_attachment(("attached text %d\n" % n).encode() * 50, maintype="application", subtype="octet-stream",
                         filename=f"data-{n}.bin")
        with_boundary(m, f"b-many-{n}")
        messages.append(prepend(["X-Gmail-Labels: Inbox"], raw(m)))
    write_mbox("many.mbox", messages, envelope=GMAIL_ENVELOPE)


def zips():
    for name, data in ((os.path.join("__MACOSX", "._Inbox.mbox"), b"\x00\x05\x16\x07"),
                       (".DS_Store", b"\x00\x00\x00\x01Bud1"),
                       (os.path.join("Inbox.mbox", "Messages", "1.emlx"), b"120\nFrom: a@b.c\n")):
        with open(path("macosx-src", name), "wb") as f:
            f.write(data)
    subprocess.run(["zip", "-q", "-r", "-X", os.path.abspath(path("macosx.zip")), "."], cwd=path("macosx-src", ""),
                   check=True)
    shutil.rmtree(path("macosx-src", ""))
    subprocess.run(["zip", "-q", "-r", "-X", os.path.abspath(path("applemail.zip")), "."],
                   cwd=path("applemail", ""), check=True)
    with open(path("applemail.zip"), "rb") as f:
        whole = f.read()
    with open(path("cut.zip"), "wb") as f:
        f.write(whole[: len(whole) // 2])


def main():
    write_mbox("gmail.mbox", gmail_messages(pdf("Pruefbericht Maerz")), envelope=GMAIL_ENVELOPE)
    crlf_mbox()
    junk_mbox()
    thunderbird()
    apple_mail()
    loose()
    dash_mbox()
    many_mbox()
    zips()
    subprocess.run(["convert", "-size", "8x8", "xc:red", "png:" + path("photo.png")], check=True)
    open(path("empty.mbox"), "wb").close()


main()
