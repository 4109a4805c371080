#!/usr/bin/env python3
"""Makes the media-service exports the import tests read, in the layouts the services use.

JSON and CSV are written by Python's json and csv modules, My Activity pages are built cell by
cell the way Takeout writes them, zips are made by zip.
Usage: make_media_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import zipfile

OUT = sys.argv[1]
LONG = "é" * 150  # 300 bytes
HOSTILE = ["../up", "a/b", "back\\slash", "nul\u0000x", LONG]


def path(*parts):
    full = os.path.join(OUT, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def write_text(text, *parts):
    with open(path(*parts), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def write_json(value, *parts):
    write_text(json.dumps(value, ensure_ascii=False, indent=2), *parts)


def write_csv(rows, *parts, bom=False):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerows(rows)
    write_text(("\ufeff" if bom else "") + out.getvalue(), *parts)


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


# --- Spotify ------------------------------------------------------------------------------

def spotify():
    f = "spotify-export"
    write_json({"username": "annspotify", "email": "ann@example.com", "country": "DE"}, f, "MyData", "Userdata.json")
    # Account data: minute precision. The second play is also in the extended history below.
    write_json([
        {"endTime": "2024-03-01 10:00", "artistName": "Nina", "trackName": "Blue  Song", "msPlayed": 90000},
        {"endTime": "2024-03-01 11:05", "artistName": "Nina", "trackName": "Long Song", "msPlayed": 200000},
        {"endTime": "2024-03-01 12:00", "podcastName": "", "episodeName": "Episode One", "msPlayed": 61000},
        {"endTime": "not a time", "artistName": "X", "trackName": "Dropped", "msPlayed": 1},
    ], f, "MyData", "StreamingHistory_music_0.json")
    write_json([
        {"searchTime": "2024-03-01T09:00:00.123Z[UTC]", "searchQuery": "nina  blue"},
        {"searchTime": "bad", "searchQuery": "never"},
    ], f, "MyData", "SearchQueries.json")
    write_json({
        "tracks": [{"artist": "Nina", "album": "Colours", "track": "Blue Song"}, "bare"],
        "albums": [],
        "artists": [{"name": "Nina"}],
        "shows": [{"name": "Bread Talk", "publisher": "Ann"}],
    }, f, "MyData", "YourLibrary.json")
    write_json({"playlists": [
        {"name": "Road", "lastModifiedDate": "2024-02-01", "description": "Driving\nmusic",
         "items": [{"track": {"trackName": "Blue Song", "artistName": "Nina", "albumName": "Colours"},
                    "addedDate": "2024-01-05"},
                   {"track": None, "episode": {"episodeName": "Ep", "showName": "Show"}},
                   {"track": None, "episode": None, "localTrack": None}]},
        {"name": "road", "items": [{"localTrack": {"uri": "file:///a.mp3"}}]},
    ]}, f, "MyData", "Playlist10.json")
    write_json({"playlists": [{"name": "Second", "items": []}] +
                [{"name": name, "items": []} for name in HOSTILE]}, f, "MyData", "Playlist2.json")
    zip_folder(f, "spotify.zip")

    e = "spotify-extended"
    write_json([
        # The account data's 11:05 play, ended at 11:04:40: a neighbouring minute, over 120 s.
        {"ts": "2024-03-01T11:04:40Z", "username": "annspotify", "ms_played": 185000,
         "master_metadata_track_name": "Long Song", "master_metadata_album_artist_name": "Nina",
         "master_metadata_album_album_name": "Colours", "skipped": True},
        {"ts": "2024-03-01T13:00:00Z", "ms_played": None, "msPlayed": 5000, "episode_name": "Pod",
         "episode_show_name": ""},
        {"ts": "garbled", "endTime": "2024-03-01 14:00", "trackName": "Not read", "master_metadata_track_name": "No"},
    ], e, "Spotify Extended Streaming History", "Streaming_History_Audio_2023.json")
    write_text("not streaming history", e, "Spotify Extended Streaming History", "StreamingHistory.txt")
    zip_folder(e, "spotify-extended.zip")

    write_json([{"endTime": "2024-04-01 10:00", "artistName": "Nina", "trackName": "Anon", "msPlayed": 1000}],
               "spotify-anon", "StreamingHistory_music_0.json")
    write_json({"username": "someone"}, "spotify-userdata", "Userdata.json")
    zip_folder("spotify-userdata", "spotify-userdata.zip")
    write_text('[{"endTime": "2024-03-01 10:00", "trackName": "cut', "spotify-malformed", "StreamingHistory_music_0.json")
    cut("spotify.zip", "spotify-cut.zip")


# --- Netflix ------------------------------------------------------------------------------

ACTIVITY_HEADER = ["Profile Name", "Start Time", "Duration", "Attributes", "Title", "Supplemental Video Type",
                   "Device Type", "Bookmark", "Latest Bookmark", "Country"]


def netflix():
    f = "netflix-export"
    write_csv([["First Name", "Last Name", "Email Address"], ["Ann", "Lee", "ann@example.com"]],
              f, "ACCOUNT", "AccountDetails.csv")
    rows = [ACTIVITY_HEADER,
            ["Ann", "2024-02-13 20:00:00 UTC", "1:05:40", "", "Dark: Season 1", "", "TV", "", "", "DE"],
            ["Ann", "2024-02-13 21:00", "0:42:29", "", "Short", "", "TV", "", "", "DE"],
            ["Ann", "2024-02-13T22:00:00Z", "0:00:30", "", "Half minute", "", "TV", "", "", "DE"],
            ["Ann", "2024-02-14 08:00:00", "0:00:20", "", "Twenty seconds", "", "TV", "", "", "DE"],
            ["Ann", "2024-02-14 09:00:00", "0:00:00", "", "No time", "", "TV", "", "", "DE"],
            ["Ann", "2024-02-14 10:00:00", "42:00", "", "Two parts", "", "TV", "", "", "DE"],
            ["Ann", "31/01/2024 10:00", "0:10:00", "", "Bad time", "", "TV", "", "", "DE"],
            ["Ann", "2024-02-14 11:00:00", "0:10:00", "Has branched playback; View was hidden", "Hidden", "", "TV", "",
             "", "DE"],
            ["Ann", "2024-02-14 12:00:00", "0:01:00", "", "Trailer", "TRAILER", "TV", "", "", "DE"],
            ["Ann", "2024-02-14 13:00:00", "0:20:00", "", "", "", "TV", "", "", "DE"],
            ["", "2024-02-14 14:00:00", "0:20:00", "", "Nobody's", "N/A", "TV", "", "", "DE"],
            ["2024-05 kids", "2024-02-14 15:00:00", "0:20:00", "", "Cartoon", "", "TV", "", "", "DE"],
            ["Kid:1", "2024-02-14 16:00:00", "0:20:00", "", "Colon one", "", "TV", "", "", "DE"],
            ["Kid?1", "2024-02-14 16:00:00", "0:20:00", "", "Question one", "", "TV", "", "", "DE"],
            ["../up", "2024-02-14 17:00:00", "0:20:00", "", "Climber", "", "TV", "", "", "DE"]]
    write_csv(rows, f, "CONTENT_INTERACTION", "ViewingActivity.csv")
    zip_folder(f, "netflix.zip")

    for name, dates in (("dmy", ["13/2/24", "1/2/24"]), ("mdy", ["2/13/24", "1/2/24"]),
                        ("ymd", ["2024-02-13", "2024-01-02"])):
        write_csv([["Title", "Date"], ["Dark: Season 1", dates[0]], ["Loner"], ["Other", dates[1]]],
                  "netflix-" + name, "NetflixViewingHistory.csv")
    write_csv([["Profilname", "Startzeit", "Dauer", "Titel"], ["Ann", "2024-02-13 20:00:00", "0:10:00", "Dunkel"]],
              "netflix-german", "ViewingActivity.csv")
    write_csv([["First Name", "Email Address"], ["Ann", "ann@example.com"]], "netflix-account", "AccountDetails.csv")


# --- Goodreads ----------------------------------------------------------------------------

GOODREADS_HEADER = ["Book Id", "Title", "Author", "Author l-f", "Additional Authors", "ISBN", "My Rating",
                    "Average Rating", "Publisher", "Binding", "Number of Pages", "Year Published",
                    "Original Publication Year", "Date Read", "Date Added", "Bookshelves",
                    "Bookshelves with positions", "Exclusive Shelf", "My Review", "Spoiler", "Private Notes",
                    "Read Count", "Owned Copies"]


def book(id, title, author="", more="", rating="0", year="", original="", read="", added="", shelves="",
         exclusive="read", review="", spoiler="", notes="", count="1"):
    return [id, title, author, "", more, "", rating, "4.0", "", "", "", year, original, read, added, shelves, "",
            exclusive, review, spoiler, notes, count, "0"]


def goodreads():
    rows = [GOODREADS_HEADER,
            book("1", "Dune", "Frank Herbert", rating="5", year="2005", original="1965", read="2024/03/07",
                 added="2024/01/01", shelves="favorites, to-read, , classics", exclusive="to-read",
                 review="<p>Great.</p><p>Sand &amp; spice.</p>", spoiler="TRUE", count="3"),
            book("2", "Emma", "Jane Austen", more="Editor One", rating="7", read="2024/03/07", added="2024/02/01",
                 notes="Lent to Bob"),
            book("3", "Zorba", "Nikos", rating="x", read="2024/03/07", added="2024/02/01"),
            book("4", "Alpha", "A", read="March 7, 2024", added="2024/02/01", exclusive="currently-reading"),
            book("5", "Old row", "A"),
            book("5", "New row", "A", exclusive="read"),
            book("", "Same", "B", rating="1"),
            book("", "Same", "B", rating="2"),
            book("6", "Climber", "C", shelves="../up, " + LONG, exclusive="read"),
            book("7", "", "No title")]
    write_csv(rows, "goodreads", "goodreads_library_export.csv")
    write_csv([["Book Id", "Title", "Author", "EXCLUSIVE SHELF"], ["9", "Renamed file", "R", "read"]],
              "goodreads-other", "my books.csv")
    write_csv([["Book Id", "Title"], ["9", "No shelf column"]], "goodreads-other", "notes.csv")
    write_csv([["Book Id", "Title"], ["9", "No shelf column"]], "goodreads-unrelated", "notes.csv")
    write_csv([["Id", "Title", "Exclusive Shelf"], ["9", "Renamed", "read"]], "goodreads-renamed",
              "goodreads_library_export.csv")


# --- Letterboxd ---------------------------------------------------------------------------

def letterboxd():
    f = "letterboxd-export"
    write_csv([["Date Joined", "Username", "Given Name"], ["2018-01-01", "annbox", "Ann"]], f, "profile.csv")
    header = ["Date", "Name", "Year", "Letterboxd URI", "Rating", "Rewatch", "Tags", "Watched Date"]
    write_csv([header,
               ["2024-03-08", "Alien", "1979", "https://boxd.it/a1", "4.5", "Yes", "space,  horror", "2024-03-07"],
               ["2024-03-09", "Heat", "1995", "https://boxd.it/h1", "", "true", "", ""],
               ["2024-03-10", "Heat", "1995", "https://boxd.it/h1", "5", "", "", ""],
               ["2024/03/07", "Bad", "2000", "", "", "", "", "2024/03/07"],
               ["2018-11-04", "No midnight", "2018", "", "", "", "", ""],
               ["2024-03-11", "Plain", "", "", "", "", "", ""]], f, "diary.csv")
    write_csv([header + ["Review"],
               ["2024-03-08", "Alien", "1979", "https://boxd.it/a1", "4.5", "Yes", "", "2024-03-07",
                "<p>Tense.</p><p>Great **ship**.</p>"],
               ["2024-03-01", "Heat", "1995", "https://boxd.it/h1", "", "", "", "", ""]], f, "reviews.csv")
    write_csv([["Date", "Name", "Year", "Letterboxd URI", "Rating"],
               ["2024-01-01", "Zodiac", "2007", "", "4"], ["2024-01-01", "Alien", "1979", "", "4"],
               ["2024-01-01", "alien", "1979", "", "4"], ["2024-01-01", "Nan film", "2000", "", "nan"],
               ["2024-01-01", "Top", "2000", "", "5"], ["2024-01-01", "Half", "2000", "", "4.5"],
               ["2024-01-01", "Odd", "2000", "", "x"]], f, "ratings.csv")
    write_csv([["Date", "Name", "Year", "Letterboxd URI"],
               ["2024-01-01", "alien", "1990", ""], ["2024-01-01", "Alien", "1979", ""], ["2024-01-01", "Brazil", "", ""]],
              f, "watched.csv")
    write_csv([["Date", "Name", "Year", "Letterboxd URI"],
               ["2024-02-01", "Later", "2001", ""], ["", "Undated", "2002", ""], ["2024-03-01", "Newest", "2003", ""]],
              f, "watchlist.csv")
    write_csv([["Date", "Name", "Year", "Letterboxd URI"], ["2024-03-01", "Liked", "2004", ""]], f, "likes", "films.csv")
    write_csv([["Date", "Name", "Year", "Letterboxd URI"], ["2024-03-01", "Elsewhere", "2004", ""]], f, "films.csv")
    write_csv([header, ["2024-03-20", "Deleted film", "2000", "", "", "", "", ""]], f, "deleted", "diary.csv")
    write_csv([["Letterboxd list export v7"], ["Date", "Name", "Tags", "URL", "Description"],
               ["2024-01-01", "Favourites", "best", "https://boxd.it/l1", "My <b>best</b>"], [],
               ["Position", "Name", "Year", "URL", "Description"],
               ["1", "Alien", "1979", "https://boxd.it/a1", "<p>Still</p><p>great</p>"],
               ["", "Heat", "1995", "", ""]], f, "lists", "favourites-1.csv")
    write_csv([["Letterboxd list export v7"], ["Date", "Name", "Tags", "URL", "Description"],
               ["2024-02-01", "Favourites", "", "", ""], [], ["Position", "Name", "Year", "URL", "Description"],
               ["1", "Brazil", "1985", "", ""]], f, "lists", "favourites-2.csv")
    write_csv([["Position", "Name", "Year"], ["1", "Stemmed", "2000"]], f, "lists", "diary.csv")
    for i, name in enumerate(HOSTILE):
        write_csv([["Date", "Name"], ["2024-01-01", name], [], ["Position", "Name"], ["1", "Film"]],
                  f, "lists", "hostile-%d.csv" % i)
    zip_folder(f, "letterboxd.zip")
    write_csv([["Date Joined", "Username"], ["2018-01-01", "annbox"]], "letterboxd-profile", "profile.csv")


# --- YouTube ------------------------------------------------------------------------------

def cell(body, header="YouTube", caption="<b>Products:</b><br>&emsp;YouTube<br>"):
    return ('<div class="outer-cell mdl-cell mdl-cell--12-col mdl-shadow--2dp"><div class="mdl-grid">'
            '<div class="header-cell mdl-cell mdl-cell--12-col"><p class="mdl-typography--title">%s<br></p></div>'
            '<div class="content-cell mdl-cell mdl-cell--6-col mdl-typography--body-1">%s</div>'
            '<div class="content-cell mdl-cell mdl-cell--6-col mdl-typography--body-1 mdl-typography--text-right"></div>'
            '<div class="content-cell mdl-cell mdl-cell--12-col mdl-typography--caption">%s</div></div></div>'
            % (header, body, caption))


def page(cells):
    return ('<html><head><meta charset="utf-8"><title>History</title></head><body>'
            '<div class="mdl-grid">%s</div></body></html>' % "".join(cells))


def watch(video, title, date, channel=None, verb="Watched\u00a0"):
    body = '%s<a href="https://www.youtube.com/watch?v=%s">%s</a><br>' % (verb, video, title)
    if channel:
        body += '<a href="https://www.youtube.com/channel/%s">%s</a><br>' % channel
    return body + date


def youtube():
    t = os.path.join("youtube-takeout", "Takeout")
    write_text("<html><body>Takeout</body></html>\n", t, "archive_browser.html")
    yt = os.path.join(t, "YouTube and YouTube Music")
    write_text(page([
        cell(watch("AAAAAAAAAAA", "Bread &amp; butter", "Jan 5, 2025, 9:30:12\u202fAM UTC", ("UC1", "The  Baker"))),
        cell(watch("BBBBBBBBBBB", "Lofi", "Jan 5, 2025, 9:40:00 AM UTC"), header="YouTube Music"),
        cell(watch("CCCCCCCCCCC", "Label ad", "Jan 5, 2025, 9:50:00 AM UTC"),
             caption="<b>Products:</b><br>&emsp;YouTube<br><b>Details:</b><br>"),
        cell(watch("DDDDDDDDDDD", "Value ad", "Jan 5, 2025, 9:51:00 AM UTC"),
             caption="<b>Products:</b><br>&emsp;YouTube<br><b>Why:</b><br>&emsp;From Google Ads<br>"),
        cell(watch("EEEEEEEEEEE", "Other ad", "Jan 5, 2025, 9:52:00 AM UTC"),
             caption="<b>Info:</b> реклама"),
        cell("Watched a video that has been removed<br>Jan 5, 2025, 9:53:00 AM UTC"),
        cell(watch("FFFFFFFFFFF", "Undated", "sometime")),
        cell('Searched for <a href="https://www.youtube.com/results?search_query=rye">rye</a><br>'
             'Jan 5, 2025, 9:54:00 AM UTC'),
        '<div class="outer-cell"><p>no body</p></div>',
    ]), yt, "history", "watch-history.html")
    write_json([
        {"header": "YouTube", "title": "Searched for sourdough",
         "titleUrl": "https://www.youtube.com/results?search_query=sourdough", "time": "2025-01-06T10:00:00.5Z"},
        {"header": "YouTube Music", "title": "lofi", "titleUrl": "https://music.youtube.com/search?q=lofi",
         "time": "2025-01-06T10:01:00Z"},
        {"header": "YouTube", "title": "Searched for ads", "titleUrl": "https://www.youtube.com/results?search_query=x",
         "time": "2025-01-06T10:02:00Z", "details": [{"name": "From Google Ads"}]},
        {"header": "YouTube", "title": "Searched for blank details",
         "titleUrl": "https://www.youtube.com/results?search_query=blank", "time": "2025-01-06T10:03:00Z",
         "details": [{"name": "  "}]},
        {"header": "YouTube", "title": "Searched for nothing", "titleUrl": "   ", "time": "2025-01-06T10:04:00Z"},
        "not an object",
    ], yt, "history", "search-history.json")
    write_csv([["Channel Id", "Channel Url", "Channel Title"],
               ["UC2", "http://www.youtube.com/channel/UC2", "bakers"],
               ["UC1", "http://www.youtube.com/channel/UC1", "Bakers"],
               ["UC1", "http://www.youtube.com/channel/UC1", "Bakers"],
               ["UC3", "http://www.youtube.com/channel/UC3", " "]], yt, "subscriptions", "subscriptions.csv")
    write_csv([["Kommentar-ID", "Kanal-ID", "Erstellt", "Preis", "Video-ID", "Text"],
               ["c1", "UC9", "2025-01-05T12:00:00+00:00", "0", "AAAAAAAAAAA",
                '{"text":"Great "},{"text":"bread\\n  indeed"}'],
               ["c2", "UC9", "bad time", "0", "AAAAAAAAAAA", '{"text":"dropped"}'],
               ["c3", "UC9", "2025-01-05T13:00:00Z", "0", "BBBBBBBBBBB", "not json"]],
              yt, "comments", "comments.csv")
    write_csv([["Live Chat Id", "Channel Id", "Live Chat Create Timestamp", "Price", "Video Id", "Live Chat Text"],
               ["l1", "UC9", "2025-01-05T12:00:00+00:00", "0", "AAAAAAAAAAA", '{"text":"chat line"}']],
              yt, "live chats", "live chats.csv")
    write_csv([["Video ID", "Playlist Video Creation Timestamp"],
               ["AAAAAAAAAAA", "2025-01-01T10:00:00+00:00"], ["BBBBBBBBBBB"]], yt, "playlists", "Watch later-videos.csv")
    write_csv([["Video ID", "Time Added"], ["CCCCCCCCCCC", "2025-01-02T10:00:00+00:00"]],
              yt, "playlists", "Watch later-video.csv")
    write_csv([["CCCCCCCCCCC", "whenever"]], yt, "playlists", "Road trip.csv")
    write_csv([["Playlist Id", "Title"], ["PL1", "Watch later"]], yt, "playlists", "playlists.csv")
    write_csv([["Song Title", "Album Title", "Artist Name 1"], ["Blue  Song", "Colours", "Nina"], [" ", "x", "y"]],
              yt, "music (library and uploads)", "music library songs.csv")
    write_text("<html>not mine</html>", t, "Chrome", "History.html")
    zip_folder("youtube-takeout", "youtube-takeout.zip")

    # Outside a Takeout: named histories are found by their names.
    write_text(page([cell(watch("GGGGGGGGGGG", "Brot", "05.01.2025, 10:00:00 MEZ", verb="") )]),
               "youtube-de", "Wiedergabeverlauf.html")
    write_text("unrelated", "youtube-de", "notes.txt")
    # Dates in a page that writes bare GMT times read IST as Irish time.
    write_text(page([cell(watch("HHHHHHHHHHH", "Winter", "Jan 5, 2025, 10:00:00 GMT")),
                     cell(watch("IIIIIIIIIII", "Dublin", "Jan 6, 2025, 11:00:00 IST"))]), "youtube-ist", "gmt.html")
    write_text(page([cell(watch("IIIIIIIIIII", "Dublin", "Jan 6, 2025, 11:00:00 IST"))]), "youtube-india", "plain.html")
    write_json([
        {"header": "YouTube", "title": "Watched Name one", "titleUrl": "https://www.youtube.com/watch?v=JJJJJJJJJJ1",
         "time": "2025-01-07T10:00:00Z", "subtitles": [{"name": "Chan"}]},
        {"header": "YouTube", "title": "Sie haben Name two angesehen",
         "titleUrl": "https://www.youtube.com/watch?v=JJJJJJJJJJ2", "time": "2025-01-07T10:01:00Z"},
        {"header": "YouTube", "title": "Name three を視聴しました",
         "titleUrl": "https://www.youtube.com/watch?v=JJJJJJJJJJ3", "time": "2025-01-07T10:02:00Z"},
        {"header": "YouTube", "title": "Watched", "titleUrl": "https://www.youtube.com/watch?v=JJJJJJJJJJ4",
         "time": "2025-01-07T10:03:00Z"},
        {"header": "YouTube", "title": "Watched Undated", "titleUrl": "https://www.youtube.com/watch?v=JJJJJJJJJJ5",
         "time": "yesterday"},
    ], "youtube-json", "watch-history.json")
    write_text('[{"header": "YouTube", "title": "Watched cut', "youtube-cut", "watch-history.json")
    write_csv([["Channel Id", "Channel Url", "Channel Title"], ["UC1", "http://www.youtube.com/channel/UC1", "Bakers"]],
              "youtube-channels", "abonnements.csv")
    # Playlist files whose names try to leave the folder.
    with zipfile.ZipFile(path("youtube-hostile.zip"), "w") as z:
        for i, name in enumerate(["..\\up-videos.csv", "nul\u0000x-videos.csv", LONG + "-videos.csv"]):
            z.writestr("playlists/" + name, "Video ID,Time Added\r\nAAAAAAAAAAA,2025-01-01T10:00:00+00:00\r\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    spotify()
    netflix()
    goodreads()
    letterboxd()
    youtube()


main()
