#!/usr/bin/env python3
"""Makes the messaging exports the import tests read, in the layouts the services use.

Chat texts and JSON are written here, pictures by ImageMagick, zips by zip, and the WhatsApp
for Mac container by Debian's sqlite3 (from the SQL scripts in whatsapp_mac/) and plistutil.
Usage: make_messaging_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import json
import os
import shutil
import subprocess
import sys

OUT = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
LRM = "\u200e"
NNBSP = "\u202f"


def path(*parts):
    full = os.path.join(OUT, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def write_text(text, *parts, newline="\n"):
    with open(path(*parts), "w", encoding="utf-8", newline="") as f:
        f.write(text.replace("\n", newline))


def write_json(value, *parts, raw=None):
    with open(path(*parts), "w", encoding="utf-8") as f:
        f.write(raw if raw is not None else json.dumps(value, ensure_ascii=False, indent=1))


def picture(color, *parts):
    subprocess.run(["convert", "-size", "8x8", "xc:" + color, "png:" + path(*parts)], check=True)


def zip_folder(folder, name):
    """Zips the folder's content, names sorted, and removes the folder."""
    target = os.path.abspath(path(name))
    source = os.path.join(OUT, folder)
    names = []
    for root, _, files in os.walk(source):
        for file in sorted(files):
            names.append(os.path.relpath(os.path.join(root, file), source))
    subprocess.run(["zip", "-q", "-X", target] + sorted(names), cwd=source, check=True)
    shutil.rmtree(source)


# WhatsApp, Android: the worked example, with its photo beside the chat file.
write_text("12/03/21, 21:05 - Ana: IMG-WA0003.jpg (file attached)\nbeach!\n"
           "13/03/21, 08:00 - Messages and calls are end-to-end encrypted.\n",
           "wa-android", "WhatsApp Chat with Ana.txt")
shutil.copy(path("wa-android", "WhatsApp Chat with Ana.txt"), path("wa-texts", "android.txt"))
picture("blue", "wa-android", "IMG-WA0003.jpg")
zip_folder("wa-android", "wa-android.zip")

# WhatsApp, iPhone: a group's "_chat.txt" in a zip named after the chat, with direction marks,
# narrow spaces before AM and PM, CRLF line ends, attached and omitted media in English,
# German and Spanish, and the nights the clocks in Berlin skip an hour (28 March 2021) and
# repeat one (31 October 2021). The photo is missing from the first zip and present in the second.
IPHONE = (
    f"[3/20/21, 9:00:00{NNBSP}AM] Trip: {LRM}Messages and calls are end-to-end encrypted.\n"
    f"[3/20/21, 9:01:00{NNBSP}AM] Trip: {LRM}Ana added Ben\n"
    f"[3/20/21, 9:02:00{NNBSP}AM] Ana: {LRM}<attached: 00000012-PHOTO-2021-03-20-09-02-00.jpg>\n"
    f"[3/20/21, 9:03:00{NNBSP}AM] Ben: {LRM}<Anhang: 00000013-AUDIO-2021-03-20-09-03-00.opus>\n"
    f"[3/20/21, 9:04:00{NNBSP}AM] Ana: {LRM}<adjunto: 00000014-VIDEO-2021-03-20-09-04-00.mp4>\n"
    f"[3/20/21, 9:05:00{NNBSP}AM] Ana: {LRM}image omitted\n"
    f"[3/20/21, 9:06:00{NNBSP}AM] Ben: {LRM}Bild weggelassen\n"
    f"[3/20/21, 9:07:00{NNBSP}AM] Ana: {LRM}imagen omitida\n"
    f"[3/20/21, 9:08:00{NNBSP}AM] Ana: {LRM}This message was deleted.\n"
    f"[3/20/21, 9:09:00{NNBSP}AM] Ben: see you\nat the station\n"
    f"[3/28/21, 2:30:00{NNBSP}AM] Ana: lost in the gap\n"
    f"[3/28/21, 3:30:00{NNBSP}AM] Ana: after the gap\n"
    f"[10/31/21, 2:30:00{NNBSP}AM] Ben: twice this hour\n"
    f"[10/31/21, 2:30:00{NNBSP}AM] Ben: twice this hour\n"
    f"[12/31/21, 11:59:00{NNBSP}PM] Ana: last of the year\n"
)
write_text(IPHONE, "wa-iphone", "_chat.txt", newline="\r\n")
write_text(IPHONE, "wa-texts", "iphone.txt", newline="\r\n")
zip_folder("wa-iphone", "WhatsApp Chat - Trip.zip")
write_text(IPHONE, "wa-iphone-media", "WhatsApp Chat - Trip", "_chat.txt", newline="\r\n")
picture("red", "wa-iphone-media", "WhatsApp Chat - Trip", "00000012-PHOTO-2021-03-20-09-02-00.jpg")
zip_folder("wa-iphone-media/WhatsApp Chat - Trip", "wa-iphone-media/WhatsApp Chat - Trip.zip")

# WhatsApp, Android in German and Spanish, in one folder.
write_text("04.03.21, 10:11 - Oma: IMG-20210304-WA0001.jpg (Datei angeh\u00e4ngt)\n"
           "04.03.21, 10:12 - Oma: <Medien ausgeschlossen>\n"
           "15.03.21, 18:00 - Oma: Bis bald\n",
           "wa-languages", "WhatsApp-Chat mit Oma.txt")
shutil.copy(path("wa-languages", "WhatsApp-Chat mit Oma.txt"), path("wa-texts", "german.txt"))
picture("green", "wa-languages", "IMG-20210304-WA0001.jpg")
write_text("04/03/21, 10:11 - Luis: IMG-20210304-WA0002.jpg (archivo adjunto)\n"
           "04/03/21, 10:12 - Luis: <Multimedia omitido>\n"
           "16/03/21, 9:00 - Luis: null\n",
           "wa-languages", "Chat de WhatsApp con Luis.txt")

# WhatsApp: one chat in two spellings (two spaces, decomposed accent) from two exports.
write_text("14/03/21, 10:00 - Jos\u00e9 Lima: hola\n", "wa-spelling-1", "WhatsApp Chat with Jos\u00e9 Lima.txt")
write_text("14/03/21, 10:00 - Jos\u00e9 Lima: hola\n15/03/21, 11:00 - Jose\u0301 Lima: otra vez\n",
           "wa-spelling-2", "WhatsApp Chat with Jose\u0301  Lima.txt")

# WhatsApp: a chat under another name, and a text file that holds no chat.
write_text("20/03/21, 10:00 - Ana: from notes\n", "wa-notes", "notes.txt")
write_text("just some notes\nwith no chat in them\n", "wa-not-chat", "notes.txt")

# WhatsApp: the chat of "Ana Lima" that the WhatsApp for Mac container holds too.
write_text("01/03/24, 08:00 - Ana Lima: from the phone\n01/03/24, 08:01 - Mia: hello\n",
           "wa-ana-lima", "WhatsApp Chat with Ana Lima.txt")

# WhatsApp for Mac: the group container, built by sqlite3 from the scripts.
def sqlite(database, *scripts):
    for script in scripts:
        with open(os.path.join(HERE, "whatsapp_mac", script), "rb") as sql:
            subprocess.run(["sqlite3", path(database)], stdin=sql, check=True)


container = "whatsapp-container"
sqlite(os.path.join(container, "ChatStorage.sqlite"), "chat_storage.sql", "chat_storage_data.sql")
sqlite(os.path.join(container, "ContactsV2.sqlite"), "contacts.sql")
sqlite(os.path.join(container, "LID.sqlite"), "lid.sql")
subprocess.run(["plistutil", "-i", os.path.join(HERE, "whatsapp_mac", "preferences.xml"), "-o",
                path(container, "Library", "Preferences", "group.net.whatsapp.WhatsApp.shared.plist")], check=True)
# The chat database alone: no address book, linked identities or preferences.
sqlite(os.path.join("whatsapp-bare", "ChatStorage.sqlite"), "chat_storage.sql", "chat_storage_data.sql")
os.makedirs(path("whatsapp-empty", "x"))
os.rmdir(path("whatsapp-empty", "x"))

# Telegram: a whole account, with a photo, a reply, service lines, a media path that climbs
# out, chats without names, a date only in local time inside Berlin's skipped hour, and a
# chat the account left.
account = {
    "about": "Telegram Desktop export",
    "personal_information": {"user_id": 1, "first_name": "Mia", "last_name": "", "username": "@@mia_t",
                             "phone_number": "+49 1"},
    "chats": {"about": "", "list": [
        {"name": "Ben", "type": "personal_chat", "id": 101, "messages": [
            {"id": 1, "type": "message", "date": "2024-03-01T09:00:00", "date_unixtime": "1709283600",
             "from": "Ben", "text": ["See ", {"type": "bold", "text": "this"}]},
            {"id": 2, "type": "message", "date_unixtime": 1709283660, "from": "Mia",
             "photo": "chats/chat_001/photos/photo_2@01-03-2024_09-07-00.jpg", "text": "",
             "reply_to_message_id": 1},
            {"id": 3, "type": "message", "date_unixtime": 1709283720, "from": "Mia",
             "file": "chats/chat_001/../../result.json", "media_type": "voice_message",
             "duration_seconds": 65, "text": ""},
            {"id": 4, "type": "service", "date_unixtime": 1709283780, "actor": "Ben", "action": "phone_call",
             "discard_reason": "missed"},
            {"id": 5, "type": "message", "date": "2024-03-31T02:30:00", "from": "Ben", "text": "in the gap"},
            {"id": 6, "type": "message", "date_unixtime": 1709283840, "from": "Ben",
             "text": [{"type": "text_link", "text": "site", "href": "javascript:alert(1)"}]},
            {"id": 7, "type": "unsupported", "date_unixtime": 1709283900, "text": "passed over"},
        ]},
        {"type": "saved_messages", "id": 102, "messages": [
            {"id": 1, "type": "message", "date_unixtime": 1709290000, "from": "Mia", "text": "note to self"}]},
        {"type": "personal_chat", "id": 103, "messages": [
            {"id": 1, "type": "message", "date_unixtime": 1709290100, "text": "who was this"}]},
        {"type": "personal_chat", "id": 104, "messages": [
            {"id": 1, "type": "message", "date_unixtime": 1709290200, "from": "X", "text": "another"}]},
        {"name": "Empty", "type": "private_group", "id": 105, "messages": []},
    ]},
    "left_chats": {"about": "", "list": [
        {"name": "Old group", "type": "private_supergroup", "id": 106, "messages": [
            {"id": 1, "type": "service", "date_unixtime": 1709290300, "actor": "Mia", "action": "create_group",
             "title": "Old group"}]}]},
}
write_json(account, "telegram-account", "result.json")
picture("yellow", "telegram-account", "chats", "chat_001", "photos", "photo_2@01-03-2024_09-07-00.jpg")

# Telegram: one chat exported on its own, in a folder of a zip, with its photo beside it.
one_chat = {"name": "Cleo", "type": "personal_chat", "id": 555, "messages": [
    {"id": 10, "type": "message", "date_unixtime": 1709300000, "from": "Cleo", "text": "photo coming",
     "photo": "photos/photo_1@01-03-2024_13-33-20.jpg"}]}
write_json(one_chat, "telegram-chat", "ChatExport_2024-03-01", "result.json")
picture("white", "telegram-chat", "ChatExport_2024-03-01", "photos", "photo_1@01-03-2024_13-33-20.jpg")
zip_folder("telegram-chat", "telegram-chat.zip")
write_text("<html></html>", "telegram-html", "messages.html")
write_json(None, "telegram-cut", "result.json", raw=json.dumps(account)[:400])
write_json({"about": "nothing", "chats": {"list": [{"name": "no messages"}]}}, "telegram-no-chats", "result.json")

# Discord: a data package with a direct message (messages.json), a server channel
# (messages.csv with its own header case), a group without a type, and folders that are no
# channel folders.
pkg = "discord-package"
write_json({"id": "100000000000000001", "username": "mia", "relationships": [
    {"id": "100000000000000002", "nickname": "Benji", "user": {"id": "100000000000000002", "username": "ben"}},
    {"user": {"id": "100000000000000003", "global_name": "Cleo G", "username": "cleo"}}]},
    pkg, "account", "user.json")
write_json({"200000000000000001": "Direct Message with ben#0", "200000000000000002": "general in Makers",
            "200000000000000004": "Direct Message with zed#0"}, pkg, "messages", "index.json")
write_json({"id": "200000000000000001", "type": "DM", "recipients": ["100000000000000001", "100000000000000002"]},
           pkg, "messages", "c200000000000000001", "channel.json")
write_json([{"ID": 3, "Timestamp": "2024-03-01 09:00:00.000000+00:00", "Contents": "hi <@100000000000000002>",
             "Attachments": "https://cdn.discordapp.com/attachments/1/2/plan.pdf?ex=abc"},
            {"ID": 4, "Timestamp": "2024-03-01T09:05:00Z", "Contents": "<t:0:R> <:party:123> <@&9> <#200000000000000002>",
             "Attachments": ""},
            {"ID": 5, "Timestamp": "soon", "Contents": "undated", "Attachments": ""}],
           pkg, "messages", "c200000000000000001", "messages.json")
write_json({"id": "200000000000000002", "type": 0, "name": "general", "guild": {"id": "9", "name": "Makers"}},
           pkg, "messages", "200000000000000002", "channel.json")
write_text("note,,,\nId,TIMESTAMP,Contents,attachments\n7,2024-03-02 10:00:00+00:00,\"hello, makers\",\n"
           "7,2024-03-02 10:01:00+00:00,hello again,\n", pkg, "messages", "200000000000000002", "messages.csv")
write_json({"id": "200000000000000003", "recipients": ["100000000000000001", "100000000000000002",
            "100000000000000003", "100000000000000009"]}, pkg, "messages", "c200000000000000003", "channel.json")
write_json([{"ID": 8, "Timestamp": "2024-03-03 08:00:00", "Contents": "group hello", "Attachments": ""}],
           pkg, "messages", "c200000000000000003", "messages.json")
write_json({"id": "200000000000000004", "type": 1, "recipients": ["100000000000000001", "100000000000000004"]},
           pkg, "messages", "c200000000000000004", "channel.json")
write_json([{"ID": 9, "Timestamp": "2024-03-04 08:00:00", "Contents": "hey zed", "Attachments": ""}],
           pkg, "messages", "c200000000000000004", "messages.json")
write_json({"id": "1"}, pkg, "messages", "20000000000000", "channel.json")
write_json([{"ID": 1, "Timestamp": "2024-03-01 09:00:00", "Contents": "fourteen digits", "Attachments": ""}],
           pkg, "messages", "20000000000000", "messages.json")
zip_folder(pkg, "discord-package.zip")

# Slack: a workspace export whose lists lie in a folder of the zip, a channel, a direct
# message paired by its id folder, a channel folder no list names, a thread, and file
# addresses with their slashes escaped as Slack's JSON writes them.
root = "slack-export/acme export"
write_json([{"id": "U1", "name": "ana", "profile": {"real_name": "Ana Lima"}},
            {"id": "U2", "name": "ben", "real_name": " ", "profile": {"display_name": "Ben"}}], root, "users.json")
write_json([{"id": "C1", "name": "general", "purpose": {"value": "Company-wide"}}], root, "channels.json")
write_json([{"id": "D1", "members": ["U1", "U2"]}], root, "dms.json")
general = [
    {"type": "message", "user": "U1", "text": "Welcome <@U2> to <#C1>! See <https://acme.test|the site>",
     "ts": "1709283600.000100", "thread_ts": "1709283600.000100",
     "files": [{"title": "plan.pdf", "permalink": "https://acme.slack.com/files/U1/F1/plan.pdf"}]},
    {"type": "message", "user": "U2", "text": "thanks &amp; hi", "ts": "1709283700.000200",
     "thread_ts": "1709283600.000100"},
    {"type": "message", "subtype": "channel_join", "user": "U2", "text": "<@U2> has joined", "ts": "1709283500.000000"},
]
write_json(None, root, "general", "2024-03-01.json",
           raw=json.dumps(general, ensure_ascii=False).replace("/", "\\/"))
write_json([{"type": "message", "user": "U1", "text": "a direct hello", "ts": "1709370000.000100"}],
           root, "D1", "2024-03-02.json")
write_json([{"type": "message", "user": "U9", "text": "stray", "ts": "1709456400.000100"}],
           root, "stray", "2024-03-03.json")
write_text("[not json", root, "stray", "2024-03-04.json")
zip_folder("slack-export", "slack-export.zip")
write_json([{"id": "U1", "name": "ana"}], "slack-users-only", "users.json")
