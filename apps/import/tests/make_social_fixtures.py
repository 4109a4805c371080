#!/usr/bin/env python3
"""Makes the social-network exports the import tests read, in the layouts the services use.

JSON is written by Python with \\u00XX escapes as Meta writes them, Meta's mis-encoded text
is made by iconv (UTF-8 bytes read as Latin-1), X's files are scripts with a byte-order
mark, pictures are made by ImageMagick and zips by zip.
Usage: make_social_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import json
import os
import shutil
import subprocess
import sys

OUT = sys.argv[1]
T0 = 1736069412  # Sunday 2025-01-05 09:30:12 UTC
LONG = "é" * 150  # 300 bytes


def path(*parts):
    full = os.path.join(OUT, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def write_text(text, *parts):
    with open(path(*parts), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def write_json(value, *parts):
    """JSON as Meta and X write it: every non-ASCII character as a \\u escape."""
    write_text(json.dumps(value, ensure_ascii=True), *parts)


def meta(text):
    """Text as Meta stores it: each UTF-8 byte turned into a character of its own."""
    done = subprocess.run(["iconv", "-f", "latin1", "-t", "utf-8"], input=text.encode("utf-8"),
                          capture_output=True, check=True)
    return done.stdout.decode("utf-8")


def picture(color, *parts):
    kind = "jpg" if parts[-1].lower().endswith(".jpg") else "png"
    subprocess.run(["convert", "-size", "8x8", "xc:" + color, kind + ":" + path(*parts)], check=True)


def zip_folder(folder, name):
    target = os.path.abspath(path(name))
    source = os.path.join(OUT, folder)
    names = []
    for root, _, files in os.walk(source):
        for file in sorted(files):
            names.append(os.path.relpath(os.path.join(root, file), source))
    subprocess.run(["zip", "-q", "-X", target] + sorted(names), cwd=source, check=True)
    shutil.rmtree(source)


def cut(source, name):
    with open(path(source), "rb") as f:
        data = f.read()
    with open(path(name), "wb") as f:
        f.write(data[: len(data) // 2])


# --- Facebook and Messenger ---------------------------------------------------------------

def facebook_profile(folder):
    write_json({"profile_v2": {"name": {"full_name": meta("Ann Lée")}, "emails": {"emails": ["ann@example.com"]}}},
               folder, "personal_information", "profile_information", "profile_information.json")


def facebook():
    f = "facebook-export"
    box = (f, "your_facebook_activity", "messages")
    facebook_profile(f)
    people = [{"name": meta("Bob Smith")}, {"name": meta("Ann Lée")}]
    photo = "your_facebook_activity/messages/inbox/bobsmith_10/photos/pic_1.png"
    picture("red", f, photo)
    write_json({"title": meta("Café club"), "participants": people, "messages": [
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 5) * 1000, "content": meta("Café at 5?")},
        {"sender_name": meta("Ann Lée"), "timestamp_ms": (T0 + 6) * 1000, "content": "Crème ok"},
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 7) * 1000, "content": meta("Café") + " \U0001F600"},
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 8) * 1000, "content": "Bob Smith sent an attachment.",
         "photos": [{"uri": photo, "creation_timestamp": T0}]},
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 9) * 1000,
         "sticker": {"uri": "your_facebook_activity/messages/stickers_used/wave.png"}},
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 10) * 1000, "content": "Look",
         "share": {"link": "https://example.com/a", "share_text": "An article", "original_content_owner": "Example"}},
        {"timestamp_ms": (T0 + 11) * 1000, "content": "who?"},
    ]}, *box, "inbox", "bobsmith_10", "message_1.json")
    write_json({"participants": people, "messages": [
        {"sender_name": "Bob Smith", "timestamp": T0 - 86400, "content": "Hello"},
    ]}, *box, "inbox", "bobsmith_10", "message_2.json")
    write_json({"participants": people, "messages": [
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 5) * 1000, "content": meta("Café at 5?")},
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 - 3600) * 1000, "content": "From the archive"},
    ]}, *box, "archived_threads", "bobsmith_10", "message_1.json")
    # Names that try to leave the conversation's folder.
    climb = "your_facebook_activity/messages/inbox/climb_20/photos/weird:na*me?\\.png"
    picture("blue", f, climb)
    write_json({"title": "../../up/\u0000/" + LONG, "participants": [{"name": "../Zed"}], "messages": [
        {"sender_name": "..\\Zed/\u0000", "timestamp_ms": (T0 + 20) * 1000, "content": "hi", "photos": [{"uri": climb}]},
    ]}, *box, "inbox", "climb_20", "message_1.json")
    write_json({"threadName": "Secret", "participants": ["Ann", "Bob"], "messages": [
        {"senderName": "Bob", "timestamp": T0 + 100, "text": "psst"}]}, *box, "secret_chat.json")
    write_text('{"threadName": "cut', *box, "broken.json")

    posts = (f, "your_facebook_activity", "posts")
    picture("green", *posts, "media", "album", "photo_1.png")
    write_json([
        {"timestamp": T0, "data": [{"post": meta("Crêpes tonight")}], "tags": [{"name": "Bob Smith"}]},
        {"timestamp": T0 + 60, "data": [{"post": "Evening"}], "attachments": [{"data": [{"media": {
            "uri": "your_facebook_activity/posts/media/album/photo_1.png", "creation_timestamp": T0,
            "description": "Sunset"}}]}]},
        {"timestamp": T0 + 120, "attachments": [{"data": [{"place": {"name": "Paris"}}, {"place": {"name": "Paris"}},
                                                          {"life_event": {"title": "New job"}}]}]},
        {"timestamp": T0 + 180, "tags": [{"name": "Nobody"}]},
        {"timestamp": T0 + 240, "title": "Ann shared a link", "attachments": [{"data": [
            {"media": {"uri": "https://example.com/remote.jpg"}},
            {"external_context": {"url": "https://example.com/story", "name": "A story"}}]}]},
        {"timestamp": T0 + 300, "data": [{"post": "Film"}], "attachments": [{"data": [
            {"media": {"uri": "your_facebook_activity/posts/media/missing/clip.MOV"}}]}]},
    ], *posts, "your_posts__check_ins__photos_and_videos_1.json")
    write_json({"comments_v2": [
        {"timestamp": T0 + 400, "title": "Ann commented on Bob's post.",
         "data": [{"comment": {"comment": "Great!", "group": "Hikers"}}]},
        {"timestamp": T0 + 500, "data": [{"comment": {"timestamp": T0 + 500}}],
         "attachments": [{"data": [{"media": {"uri": "your_facebook_activity/posts/media/album/photo_1.png"}}]}]},
    ]}, f, "your_facebook_activity", "comments_and_reactions", "comments.json")
    zip_folder(f, "facebook.zip")
    cut("facebook.zip", "facebook-cut.zip")

    # A newer export: the conversation again, one message more.
    f = "facebook-newer"
    facebook_profile(f)
    write_json({"title": meta("Café club"), "participants": people, "messages": [
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 5) * 1000, "content": meta("Café at 5?")},
        {"sender_name": "Bob Smith", "timestamp_ms": (T0 + 3600) * 1000, "content": "Newer one"},
    ]}, f, "your_facebook_activity", "messages", "inbox", "bobsmith_10", "message_1.json")
    zip_folder(f, "facebook-newer.zip")

    f = "facebook-html"
    write_text("<html><body>Bob</body></html>", f, "messages", "inbox", "bob_1", "message_1.html")
    write_text("<html></html>", f, "index.html")
    zip_folder(f, "facebook-html.zip")

    f = "facebook-malformed"
    write_text('[{"timestamp": 1, "data": [', f, "your_facebook_activity", "posts", "your_posts_1.json")
    zip_folder(f, "facebook-malformed.zip")


# --- Instagram -----------------------------------------------------------------------------

def instagram():
    f = "instagram-export"
    write_json({"profile_user": [{"string_map_data": {"Username": {"value": "ann.lee"}}}]},
               f, "personal_information", "personal_information", "personal_information.json")
    picture("red", f, "media", "posts", "202501", "beach.png")
    picture("blue", f, "media", "posts", "202501", "plain.png")
    content = (f, "your_instagram_activity", "content")
    write_json([
        {"media": [{"uri": "media/posts/202501/beach.png", "creation_timestamp": T0, "title": meta("Plage été")}]},
        {"media": [{"uri": "media/posts/202501/plain.png", "creation_timestamp": T0 + 10, "title": ""}]},
    ], *content, "posts_1.json")
    write_json({"ig_reels_media": [{"media": [
        {"uri": "media/reels/202501/dance.mp4", "creation_timestamp": T0 + 20, "title": "Dance"}]}]},
        *content, "reels.json")
    write_json([{"string_map_data": {"Comment": {"value": "So nice"}, "Media Owner": {"value": "bob"},
                                     "Time": {"timestamp": T0 + 30}}}],
               f, "your_instagram_activity", "comments", "post_comments_1.json")
    older = {"title": "bob", "string_list_data": [
        {"href": "https://www.instagram.com/p/AAA/", "value": "\U0001F44D", "timestamp": T0 + 40}]}
    newer = {"timestamp": T0 + 40, "label_values": [
        {"label": "URL", "value": "https://www.instagram.com/p/AAA/"},
        {"title": "Owner", "dict": [{"dict": [{"label": "URL", "value": "https://www.instagram.com/bob"},
                                              {"label": "Name", "value": "Bob"},
                                              {"label": "Username", "value": "bob"}]}]}]}
    write_json({"likes_media_likes": [older, newer]}, f, "your_instagram_activity", "likes", "liked_posts.json")
    write_json({"saved_saved_media": [{"title": "carol", "string_map_data": {"Saved on": {
        "href": "https://www.instagram.com/p/BBB/", "timestamp": T0 + 50}}}]},
        f, "your_instagram_activity", "saved", "saved_posts.json")
    write_json({"title": "bob", "participants": [{"name": "bob"}, {"name": "ann.lee"}], "messages": [
        {"sender_name": "bob", "timestamp_ms": (T0 + 60) * 1000, "content": meta("Ça va?")}]},
        f, "your_instagram_activity", "messages", "inbox", "bob_77", "message_1.json")
    zip_folder(f, "instagram.zip")

    f = "instagram-saved-only"
    write_json({"saved_saved_media": [{"title": "carol", "string_map_data": {"Saved on": {
        "href": "https://www.instagram.com/p/BBB/", "timestamp": T0 + 50}}}]},
        f, "your_instagram_activity", "saved", "saved_posts.json")
    zip_folder(f, "instagram-saved-only.zip")


# --- X -------------------------------------------------------------------------------------

def script(name, value, *parts):
    write_text("\ufeffwindow.YTD." + name + ".part0 = " + json.dumps(value, ensure_ascii=True, indent=2) + ";",
               *parts)


def snowflake(seconds):
    return str((seconds * 1000 - 1288834974657) << 22)


def x():
    f = "x-export"
    data = (f, "data")
    script("account", [{"account": {"email": "ann@example.com", "username": "annlee", "accountId": "111"}}],
           *data, "account.js")
    tweets = [
        {"tweet": {"id_str": "1001", "created_at": "Sun Jan 05 09:30:12 +0000 2025", "full_text": "RT @alice: hello",
                   "entities": {"user_mentions": [{"id_str": "222", "screen_name": "bob"}]}}},
        {"tweet": {"id_str": "1002", "created_at": "Sun Jan 05 10:00:00 +0000 2025",
                   "full_text": "@carol thanks &amp; more", "in_reply_to_status_id_str": "900",
                   "in_reply_to_screen_name": "carol", "in_reply_to_user_id_str": "333"}},
        {"tweet": {"id_str": "1003", "created_at": "Sun Jan 05 11:00:00 +0000 2025",
                   "full_text": "Sunset https://t.co/abc",
                   "extended_entities": {"media": [{"url": "https://t.co/abc", "type": "photo",
                                                    "media_url_https": "https://pbs.twimg.com/media/sun.jpg"}]}}},
        {"tweet": {"id_str": "1004", "created_at": "Sun Jan 05 12:00:01 +0000 2025",
                   "full_text": "This is a long post that goes on and on about thi\u2026"}},
        {"tweet": {"id_str": "1005", "created_at": "Sun Jan 05 13:00:02 +0000 2025",
                   "full_text": "Another long post that is far too long for a si\u2026"}},
        {"tweet": {"id_str": "1006", "created_at": "Sun Jan 05 14:00:00 +0000 2025", "full_text": "Clip https://t.co/vid",
                   "extended_entities": {"media": [{"url": "https://t.co/vid", "type": "video",
                                                    "media_url_https": "https://pbs.twimg.com/ext/vid.jpg",
                                                    "video_info": {"variants": [
                                                        {"url": "https://video.twimg.com/v/clip.mp4?tag=1"}]}}]}}},
        {"tweet": {"id_str": "1007", "created_at": "not a date", "full_text": "undated"}},
    ]
    script("tweets", tweets, *data, "tweets.js")
    picture("orange", *data, "tweets_media", "1003-sun.jpg")
    script("note_tweet", [
        {"noteTweet": {"noteTweetId": "n1", "createdAt": "2025-01-05T12:00:00.000Z", "core": {
            "text": "This is a long post that goes on and on about things https://t.co/x",
            "urls": [{"shortUrl": "https://t.co/x", "expandedUrl": "https://example.com/full"}]}}},
        {"noteTweet": {"noteTweetId": "n2", "createdAt": "2025-01-05T13:00:00.000Z", "core": {
            "text": "Another long post that is far too long for a single post indeed"}}},
    ], *data, "note-tweet.js")
    script("like", [
        {"like": {"tweetId": "20", "fullText": "ancient"}},
        {"like": {"tweetId": snowflake(T0 + 3600), "fullText": "Nice &amp; good"}},
        {"like": {"tweetId": snowflake(T0 + 7200)}},
    ], *data, "like.js")
    script("direct_messages", [{"dmConversation": {"conversationId": "111-222", "messages": [
        {"messageCreate": {"id": "m1", "senderId": "111", "recipientId": "222", "text": "Hi bob https://t.co/l",
                           "urls": [{"url": "https://t.co/l", "expanded": "https://example.com/l"}],
                           "createdAt": "2025-01-05T09:31:00.000Z", "mediaUrls": []}},
        {"messageCreate": {"id": "m2", "senderId": "222", "recipientId": "111", "text": "",
                           "mediaUrls": ["https://ton.twitter.com/dm/m2/gone.jpg"],
                           "createdAt": "2025-01-05T09:32:00.000Z"}},
        {"messageCreate": {"id": "m3", "senderId": "222", "recipientId": "111", "text": "see",
                           "mediaUrls": ["https://ton.twitter.com/dm/m3/photo.jpg"],
                           "createdAt": "2025-01-05T09:33:00.000Z"}},
        {"messageCreate": {"id": "m4", "senderId": "222", "recipientId": "111", "text": "  ",
                           "createdAt": "2025-01-05T09:34:00.000Z"}},
    ]}}], *data, "direct-messages.js")
    picture("purple", *data, "direct_messages_media", "m3-photo.jpg")
    script("direct_messages_group", [{"dmConversation": {"conversationId": "g1", "messages": [
        {"joinConversation": {"initiatingUserId": "222", "participantsSnapshot": ["111", "222", "444"],
                              "createdAt": "2025-01-05T08:00:00.000Z"}},
        {"conversationNameUpdate": {"initiatingUserId": "222", "name": "../Trip\\plans",
                                    "createdAt": "2025-01-05T08:01:00.000Z"}},
        {"conversationNameUpdate": {"initiatingUserId": "111", "name": "Trip",
                                    "createdAt": "2025-01-05T08:05:00.000Z"}},
        {"messageCreate": {"id": "g-m1", "senderId": "444", "text": "hello group",
                           "createdAt": "2025-01-05T08:10:00.000Z"}},
    ]}}], *data, "direct-messages-group.js")
    zip_folder(f, "x.zip")

    f = "x-notes-only"
    script("note_tweet", [{"noteTweet": {"noteTweetId": "n1", "createdAt": "2025-01-05T12:00:00.000Z",
                                         "core": {"text": "only a note"}}}], f, "data", "note-tweet.js")
    zip_folder(f, "x-notes-only.zip")


# --- LinkedIn ------------------------------------------------------------------------------

MESSAGES_HEADER = ("CONVERSATION ID,CONVERSATION TITLE,FROM,SENDER PROFILE URL,TO,RECIPIENT PROFILE URLS,DATE,"
                   "SUBJECT,CONTENT,FOLDER,IS MESSAGE DRAFT\n")


def linkedin():
    f = "linkedin-export"
    write_text("First Name,Last Name,Maiden Name,Address,Birth Date,Headline,Summary,Industry,Zip Code,"
               "Geo Location,Twitter Handles,Websites,Instant Messengers\n"
               "Ann,Lee,,,,Engineer,Builds things,Software,,Berlin,,,\n", f, "Profile.csv")
    write_text("Email Address,Confirmed,Primary,Updated On\nann@example.com,Yes,Yes,1/1/20\n",
               f, "Email Addresses.csv")
    write_text("Notes:\n\"When exporting your connection data, you may notice that some of the email addresses "
               "are missing.\"\n\nFirst Name,Last Name,URL,Email Address,Company,Position,Connected On\n"
               "Bob,Smith,https://www.linkedin.com/in/bob,,Acme,CTO,15 Jan 2023\n"
               "bob,smith,,,,,sometime\n", f, "Connections.csv")
    write_text("Company Name,Title,Description,Location,Started On,Finished On\n"
               "Acme,Engineer,Built stuff,Berlin,Jan 2020,\n", f, "Positions.csv")
    write_text("Name\nC++\nRust\n", f, "Skills.csv")
    write_text(MESSAGES_HEADER +
               "2-abc,,Bob Smith,u,Ann Lee,u,2025-01-05 09:30:12 UTC,,Hello Ann,INBOX,No\n"
               "2-abc,Project chat,Ann Lee,u,Bob Smith,u,2025-01-05 09:31:00 UTC,,<p>Hi</p><p>Bob</p>,INBOX,No\n"
               "2-abc,,Ann Lee,u,Bob Smith,u,2025-01-05 09:40:00 UTC,,a draft,DRAFT,Yes\n"
               "3-xyz,\"../../up\\\\x/" + LONG + "\",Carol,u,Ann Lee,u,2025-01-05 10:00:00 UTC,,hey,INBOX,No\n",
               f, "messages.csv")
    write_text("Date,ShareLink,ShareCommentary,SharedUrl,MediaUrl,Visibility\n"
               "2025-01-05 09:00:00,https://www.linkedin.com/feed/update/urn:li:share:1,\"Excited, truly\",,,MEMBER\n"
               "2025-01-05 09:05:00,,,https://example.com/read,,MEMBER\n", f, "Shares.csv")
    write_text("Date,Link,Message\n"
               "2025-01-05 10:00:00,https://www.linkedin.com/feed/update/urn:li:activity:2,"
               "\"He said \\\"hi\\\", then left\"\n", f, "Comments.csv")
    # A file whose first column was renamed is told, not passed over.
    write_text("Skill\nGo\n", f, "older", "Skills.csv")
    zip_folder(f, "linkedin.zip")

    f = "linkedin-renamed"
    write_text("Given Name,Last Name,URL\nBob,Smith,\n", f, "Connections.csv")
    zip_folder(f, "linkedin-renamed.zip")

    def member(first, last):
        return {"participantType": {"member": {"firstName": {"text": first}, "lastName": {"text": last}}}}

    urn = "urn:li:msg_conversation:(urn:li:fsd_profile:ME,2-abc)"
    events = [
        {"type": "conversations", "json": {"data": {"elements": [
            {"entityUrn": urn, "title": "", "lastActivityAt": (T0 + 300) * 1000,
             "conversationParticipants": [member("Bob", "Smith"), member("Ann", "Lee")]},
            {"entityUrn": "urn:li:msg_conversation:(urn:li:fsd_profile:ME,4-new)", "title": "Fresh",
             "conversationParticipants": [member("Dan", "Ng")]}]}}},
        {"type": "messages", "conversation": urn, "json": {"data": {"elements": [
            {"deliveredAt": (T0 + 48) * 1000 + 500, "sender": member("ANN", "LEE"), "body": {"text": "Hi\n\nBob"}},
            {"deliveredAt": (T0 + 49) * 1000, "sender": member("ANN", "LEE"), "body": {"text": "Hi Bob"}},
            {"deliveredAt": (T0 + 200) * 1000, "sender": {"memberProfile": {"firstName": "Bob", "lastName": "Smith"}},
             "body": {"text": ""}, "renderContent": [{"file": {"name": "report.pdf"}}]},
            {"deliveredAt": "soon", "sender": member("Bob", "Smith"), "body": {"text": "dropped"}},
        ]}}},
        {"type": "messages", "conversation": "urn:li:msg_conversation:(urn:li:fsd_profile:ME,4-new)",
         "json": {"elements": []}},
    ]
    write_text(json.dumps(events), "linkedin-window.json")
    write_text(json.dumps({"included": [
        {"$type": "com.linkedin.voyager.identity.shared.MiniProfile", "firstName": "Ann", "lastName": "Lee",
         "publicIdentifier": "ann-lee", "entityUrn": "urn:li:fs_miniProfile:ACoAA1"}]}), "linkedin-me.json")
    write_text(json.dumps({"data": {"firstName": "", "entityUrn": "urn:li:x:"}}), "linkedin-me-nobody.json")


# --- Reddit --------------------------------------------------------------------------------

def reddit():
    f = "reddit-export"
    write_text("statistic,value\naccount name,annlee\n", f, "statistics.csv")
    write_text("id,permalink,date,ip,subreddit,gildings,title,url,body\n"
               "p1,/r/cooking/comments/p1/best_bread/,2023-05-01 12:34:56 UTC,,cooking,0,Best bread,"
               "https://www.reddit.com/r/cooking/comments/p1/best_bread/,\n"
               "p2,/r/travel/comments/p2/rome/,2023-05-01T14:34:56+02:00,,,0,Rome,https://example.com/rome,"
               "\"Loved\n it\"\n"
               "p3,,,,,,No date,,\n", f, "posts.csv")
    write_text("id,permalink,date,ip,subreddit,gildings,link,parent,body,media\n"
               "c1,/r/cooking/comments/p1/best_bread/c1/,2023-05-02 08:00:00 UTC,,cooking,0,,,Yum  indeed,\n",
               f, "comments.csv")
    write_text("id,permalink,thread_id,date,ip,from,to,subject,body\n"
               ",,,2023-05-03 10:00:00 UTC,,bob,annlee,Hi there,Hello\n", f, "messages.csv")
    write_text("message_id,created_at,updated_at,username,message,thread_parent_message_id,channel_url,subreddit,"
               "channel_name,conversation_type\nch1,2023-05-04 09:00:00 UTC,,/u/alice,Hey,,,,General,\n",
               f, "chat_history.csv")
    write_text("id,permalink\n"
               "s1,https://www.reddit.com/r/cooking/comments/abc123/best_bread/\n"
               "s2,/r/cooking/comments/abc123/best_bread/def456/\n"
               "s3,https://www.reddit.com/r/cooking/comments/abc123/comment/def456/\n"
               "s4,https://www.reddit.com/r/cooking/comments/abc123/\n"
               "s5,https://example.com/elsewhere\n", f, "saved_posts.csv")
    write_text("id,permalink\n", f, "saved_comments.csv")
    write_text("id,permalink,direction\nv1,https://www.reddit.com/r/a/comments/v1/t/,up\n"
               "v2,https://www.reddit.com/r/b/comments/v2/u/,down\nv3,https://www.reddit.com/r/c/comments/v3/w/,none\n",
               f, "post_votes.csv")
    write_text("subreddit\nnews\nArt\nnews\n", f, "subscribed_subreddits.csv")
    write_text("post id,permalink,date\nq1,/r/x/,2023-05-01 12:00:00 UTC\n", f, "older", "posts.csv")
    zip_folder(f, "reddit.zip")

    f = "reddit-renamed"
    write_text("post id,permalink,date\nq1,/r/x/,2023-05-01 12:00:00 UTC\n", f, "posts.csv")
    zip_folder(f, "reddit-renamed.zip")


# --- Pinterest -----------------------------------------------------------------------------

def pinterest():
    f = "pinterest-export"
    marker = "<h1>Subject Access Request Data</h1>"
    write_text("<html><body>" + marker + "<p>Your profile</p><p>Name: Ann</p></body></html>",
               f, "pinterest", "index.html")
    write_text("<html><body>" + marker + "<ul><li>Recipes https://www.pinterest.com/ann/recipes/</li>"
               "<li>https://de.pinterest.com/pin/456/ and again https://de.pinterest.com/pin/456/</li></ul>"
               "</body></html>", f, "saved_boards-and-pins", "boards.html")
    write_text("<html><body>" + marker + "<p>https://www.pinterest.com/pin/123</p></body></html>",
               f, "saved_boards-and-pins", "pins.html")
    write_text("<html><body>not the export https://www.pinterest.com/pin/999/</body></html>", f, "other.html")
    zip_folder(f, "pinterest.zip")


facebook()
instagram()
x()
linkedin()
reddit()
pinterest()
