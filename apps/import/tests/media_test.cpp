// The media-service importers end to end: the real pemrik-import driver runs each import on
// exports that make_media_fixtures.py builds the way Spotify, Netflix, Goodreads, Letterboxd and
// YouTube write them (JSON and CSV by Python, My Activity pages cell by cell, zips by zip), and
// the drive it leaves is read back from disk.
#include "driver.hpp"

#include <algorithm>
#include <chrono>
#include <sys/file.h>
#include <cstdint>
#include <thread>

namespace {

using namespace import_test;

// The function-local static is filled on the first call and reused after that, so the tests in one
// process share a single fixture folder. Treat it as read-only: a test that changed a file there
// would change the input of the tests that run after it.
const fs::path& fixtures() {
  static const fs::path folder = fixtures_from(PEMRIK_MEDIA_FIXTURES_SCRIPT);
  return folder;
}

// Builds one folder=user pair in the form --spotify-remember takes; fmt_pair("left", 3) gives
// "left3=user of left". The number keeps the folders apart, and the side shows which process wrote
// them.
std::string fmt_pair(const char* side, int i) { return side + std::to_string(i) + "=user of " + side; }

// Passed as the environment of the Letterboxd row. Clocks there went forward at midnight on 4
// November 2018, so 00:00 of that day does not exist as a local time.
const std::vector<std::string> kSaoPaulo = {"TZ=America/Sao_Paulo"};

// exports() hands the base class this file's fixture folder. The two members below serve the tests
// of the stored Spotify folders, which call the driver without a connector or a file to import.
class Media : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }
  // Takes comma-separated folder=user pairs and puts the extra arguments after them. The Outcome
  // comes back unchecked, because one caller expects the run to fail.
  Outcome remember(const std::string& pairs, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {PEMRIK_IMPORT_EXE, "--drive", root().string(), "--spotify-remember", pairs};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  // Relative to the drive root, so callers join it with root(). The Spotify row of the table
  // spells the same path out; change both together.
  std::string users_file() const { return ".pemrik/state/spotify users personal.json"; }
};

// One import and all that it must report and leave behind. The rows are filled by position, and
// four neighbouring fields have the same type, so a list put in the wrong slot still compiles: the
// netflix.zip row needs two empty lists, for more and env, before its info text.
struct Export {
  std::string connector, fixture;
  std::vector<std::string> more, env;
  // Compared as whole lists, order included. An empty list is therefore a check of its own: the
  // report must carry no such sentence.
  std::vector<std::string> info, warnings;
  // Each entry is a path under the drive, the texts its document must contain and, optionally, the
  // texts it must not contain.
  std::vector<Expected> files;
};

// The prefixes end in a slash because rows append file names by plain string concatenation. This
// one holds the folder named after the account's address, which the state file in the same row
// ties to the user annspotify.
const std::string kSpotify = "personal/spotify/ann@example.com/";
const std::string kNetflix = "personal/netflix/ann@example.com/viewing/";
const std::string kBox = "personal/letterboxd/annbox/";
// The folder is "me" in the YouTube rows, which pass no account.
const std::string kTube = "personal/youtube/me/";

// Row order matters. The tests that loop over the table import every row into one drive, so a
// later row meets what earlier ones wrote: goodreads and goodreads-other both name
// shelves/read.md, and four YouTube rows name watch history/2025-01.md. A count such as "entries:
// 2" holds just after its own row.
const std::vector<Export>& exports_table() {
  // Numbered names show how clashes are settled: "road (2).md" stands beside "Road.md", and "Kid 1
  // (2)" beside "Kid 1". Long expected texts that span several lines also pin the order: the
  // Letterboxd ratings run 5, 4.5, then three films at 4 with lower-case "alien" after "Zodiac",
  // and end with the unreadable values nan and x. Splitting such a text into separate parts would
  // lose that check.
  static const std::vector<Export> table = {
      {"spotify", "spotify.zip", {}, {}, {}, {},
       {{kSpotify + "listening/2024-03.md",
         {"entries: 3", "- 10:00 \u00b7 **Blue Song** \u2014 Nina (1:30)\n", "- 11:05 \u00b7 **Long Song** \u2014 Nina (3:20)",
          "- 12:00 \u00b7 **Episode One** (podcast) (1:01)"},
         {"Dropped"}},
        {kSpotify + "searches/2024-03.md", {"- 09:00 \u00b7 Searched \u201cnina blue\u201d"}, {"never"}},
        {kSpotify + "library.md",
         {"saved_songs: 2", "## Saved songs (2)\n\n- **Blue Song** \u2014 Nina \u00b7 Colours\n- ****\n\n",
          "## Artists (1)\n\n- Nina\n\n## Podcasts (1)\n\n- **Bread Talk** \u2014 Ann"},
         {"Albums"}},
        // Playlist2 is read before Playlist10; names that differ in case get two documents.
        {kSpotify + "playlists/Road.md",
         {"tracks: 2", "modified: \"2024-02-01\"", "# Road\n\nDriving music\n\n"
                       "- **Blue Song** \u2014 Nina \u00b7 Colours \u00b7 added 2024-01-05\n- **Ep** \u2014 Show (podcast)\n"}},
        {kSpotify + "playlists/road (2).md", {"- file:///a.mp3 (local file)"}},
        {kSpotify + "playlists/Second.md", {"tracks: 0"}, {"modified"}},
        {".pemrik/state/spotify users personal.json", {"{\"users\":{\"ann@example.com\":\"annspotify\"}}"}}}},
      {"netflix", "netflix.zip", {}, {}, {"2 views without a title or a readable date were skipped"}, {},
       {{kNetflix + "Ann/2024-02.md",
         {"# Viewing activity (Ann) \u2014 February 2024", "- 20:00 \u00b7 **Dark: Season 1** (1 h 6 min)\n",
          "- 21:00 \u00b7 **Short** (42 min)\n", "- 22:00 \u00b7 **Half minute** (1 min)\n",
          "- 08:00 \u00b7 **Twenty seconds** (20 s)\n", "- 09:00 \u00b7 **No time**\n", "- 10:00 \u00b7 **Two parts**\n"},
         {"Hidden", "Trailer", "Bad time"}},
        {kNetflix + "Unknown profile/2024-02.md", {"**Nobody's**"}},
        {kNetflix + "Profile 2024-05 kids/2024-02.md", {"**Cartoon**"}},
        {kNetflix + "Kid 1/2024-02.md", {"**Colon one**"}},
        {kNetflix + "Kid 1 (2)/2024-02.md", {"**Question one**"}},
        {kNetflix + "up/2024-02.md", {"**Climber**"}}}},
      {"netflix", "netflix-german", {}, {}, {"ViewingActivity.csv: its column names aren't the English ones, so nothing was read"},
       {}, {}},
      {"goodreads", "goodreads", {}, {}, {}, {},
       {// The exclusive shelf first, then the listed ones, blanks and repeats left out.
        {"personal/goodreads/me/shelves/to-read.md",
         {"# To read", "- **Dune** (1965) \u2014 Frank Herbert \u00b7 rated 5/5 \u00b7 read 2024-03-07 \u00b7 read 3 times "
                       "\u00b7 added 2024-01-01 \u00b7 reviewed"}},
        {"personal/goodreads/me/shelves/favorites.md", {"**Dune**"}},
        {"personal/goodreads/me/shelves/classics.md", {"**Dune**"}},
        // Read on one day: newest added first, then by title; undated books after dated ones.
        {"personal/goodreads/me/shelves/read.md",
         {"books: 5", "# Read\n\n- **Emma** \u2014 Jane Austen, Editor One \u00b7 read 2024-03-07 \u00b7 added 2024-02-01\n"
                      "- **Zorba** \u2014 Nikos \u00b7 read 2024-03-07 \u00b7 added 2024-02-01\n- **Climber** \u2014 C\n"
                      "- **New row** \u2014 A\n- **Same** \u2014 B \u00b7 rated 2/5\n"},
         {"Old row", "rated 7", "rated 1"}},
        {"personal/goodreads/me/shelves/currently-reading.md", {"# Currently reading", "read March 7, 2024"}},
        {"personal/goodreads/me/reviews.md",
         {"reviews: 2", "## Emma \u2014 Jane Austen, Editor One\n\nread 2024-03-07\n\nPrivate notes: Lent to Bob\n\n",
          "## Dune \u2014 Frank Herbert\n\nrated 5/5 \u00b7 read 2024-03-07 \u00b7 contains spoilers\n\nGreat.\n\nSand & spice.\n"}}}},
      {"goodreads", "goodreads-other", {}, {}, {}, {},
       {{"personal/goodreads/me/shelves/read.md", {"**Renamed file**"}, {"No shelf column"}}}},
      {"goodreads", "goodreads-renamed", {}, {},
       {"goodreads_library_export.csv: its column names aren't the ones Goodreads writes, so nothing was read"}, {}, {}},
      // 2018-11-04 has no midnight in S\u00e3o Paulo: that diary day is passed over.
      {"letterboxd", "letterboxd.zip", {}, kSaoPaulo, {}, {},
       {{kBox + "diary/2024-03.md",
         {"entries: 3",
          "- **[Alien](https://boxd.it/a1)** (1979) \u00b7 rated 4.5/5 \u00b7 rewatch \u00b7 tags: space, horror\n",
          "## Sunday 10 March\n\n- **[Heat](https://boxd.it/h1)** (1995) \u00b7 rated 5/5\n", "- **Plain**\n"},
         {"Deleted film", "Bad", "Elsewhere"}},
        {kBox + "reviews.md",
         {"reviews: 1", "## [Alien](https://boxd.it/a1) (1979)\n\nwatched 2024-03-07 \u00b7 rated 4.5/5 \u00b7 rewatch\n\n"
                        "Tense.\n\nGreat **ship**.\n"}},
        {kBox + "ratings.md",
         {"- **Top** (2000) \u00b7 rated 5/5\n- **Half** (2000) \u00b7 rated 4.5/5\n- **Alien** (1979) \u00b7 rated 4/5\n"
          "- **Zodiac** (2007) \u00b7 rated 4/5\n- **alien** (1979) \u00b7 rated 4/5\n- **Nan film** (2000) \u00b7 rated nan/5\n"
          "- **Odd** (2000) \u00b7 rated x/5\n"}},
        {kBox + "watched.md", {"- **Alien** (1979)\n- **alien** (1990)\n- **Brazil**\n"}},
        {kBox + "watchlist.md", {"- **Newest** (2003) \u00b7 added 2024-03-01\n- **Later** (2001) \u00b7 added 2024-02-01\n"
                                 "- **Undated** (2002)\n"}},
        {kBox + "likes.md", {"films: 1", "# Liked films\n\n- **Liked** (2004)\n"}},
        // The later of two lists with one title stands.
        {kBox + "lists/Favourites.md", {"list: \"Favourites\"", "1. **Brazil** (1985)"}, {"Alien", "boxd.it/l1"}},
        {kBox + "lists/diary.md", {"# diary\n\n1. **Stemmed** (2000)"}}}},
      {"youtube", "youtube-takeout.zip", {}, {},
       {"Watch history: 1 entries couldn't be read (date format)",
        "Watch history: 1 entries without a link (removed or private videos) were skipped",
        "Search history: 2 entries without a link (removed or private videos) were skipped"},
       {},
       {{kTube + "watch history/2025-01.md",
         {"entries: 2",
          "- 09:30 \u00b7 [Bread & butter](https://www.youtube.com/watch?v=AAAAAAAAAAA) \u2014 [The Baker](https://www.youtube.com/channel/UC1)\n",
          "- 09:40 \u00b7 [Lofi](https://www.youtube.com/watch?v=BBBBBBBBBBB) \u00b7 YouTube Music\n"},
         {"Label ad", "Value ad", "Other ad", "Undated", "Watched"}},
        {kTube + "search history/2025-01.md",
         {"entries: 4", "- 09:54 \u00b7 Searched [\u201crye\u201d](https://www.youtube.com/results?search_query=rye)\n",
          "- 10:00 \u00b7 Searched [\u201csourdough\u201d](https://www.youtube.com/results?search_query=sourdough)\n",
          "- 10:01 \u00b7 Searched [\u201clofi\u201d](https://music.youtube.com/search?q=lofi) \u00b7 YouTube Music\n",
          "Searched [\u201cblank details\u201d]"},
         {"ads"}},
        {kTube + "comments/2025-01.md",
         {"entries: 2", "- 12:00 \u00b7 On [this video](https://youtu.be/AAAAAAAAAAA): Great bread indeed\n",
          "- 13:00 \u00b7 On [this video](https://youtu.be/BBBBBBBBBBB): not json\n"},
         {"dropped", "chat line"}},
        {kTube + "subscriptions.md",
         {"channels: 2", "- [Bakers](http://www.youtube.com/channel/UC1)\n- [bakers](http://www.youtube.com/channel/UC2)"}},
        // Two files of one playlist make one document, in archive order.
        {kTube + "playlists/Watch later.md",
         {"videos: 3", "- [youtu.be/CCCCCCCCCCC](https://youtu.be/CCCCCCCCCCC) \u00b7 added 2025-01-02\n"
                       "- [youtu.be/AAAAAAAAAAA](https://youtu.be/AAAAAAAAAAA) \u00b7 added 2025-01-01\n"
                       "- [youtu.be/BBBBBBBBBBB](https://youtu.be/BBBBBBBBBBB)"}},
        {kTube + "playlists/Road trip.md", {"videos: 1"}},
        {kTube + "music library.md", {"songs: 1", "service: \"YouTube Music\"", "- **Blue Song** \u2014 Nina \u00b7 Colours"}}}},
      {"youtube", "youtube-de", {}, {}, {}, {}, {{kTube + "watch history/2025-01.md", {"[Brot](https://www.youtube.com/watch?v=GGGGGGGGGGG)"}}}},
      {"youtube", "youtube-ist", {}, {}, {}, {},
       {{kTube + "watch history/2025-01.md", {"- 10:00 \u00b7 [Winter]", "## Monday 6 January\n\n- 10:00 \u00b7 [Dublin]"}}}},
      {"youtube", "youtube-json/watch-history.json", {}, {}, {"Watch history: 1 entries couldn't be read (date format)"}, {},
       {{kTube + "watch history/2025-01.md",
         {"- 10:00 \u00b7 [Name one](https://www.youtube.com/watch?v=JJJJJJJJJJ1) \u2014 Chan\n", "- 10:01 \u00b7 [Name two](",
          "- 10:02 \u00b7 [Name three](", "- 10:03 \u00b7 [Watched]("}}}},
      {"youtube", "youtube-channels/abonnements.csv", {}, {}, {}, {}, {{kTube + "subscriptions.md", {"- [Bakers]("}}}},
  };
  // The table lives until the process ends, so the loops may hold references into its rows.
  return table;
}

// Each row's documents are checked right after its import, before a later row can add to the same
// files.
TEST_F(Media, EachExportBecomesLedgersAndDocuments) {
  for (const auto& service : exports_table()) {
    // Names the row in any failure below, since the line number is the same for every row.
    SCOPED_TRACE(service.connector + " " + service.fixture);
    const auto got = report(service.connector, service.fixture, service.more, service.env);
    // A report without the key counts as an empty list, so a row that expects nothing passes in
    // both forms.
    EXPECT_EQ(got.value("info", json::array()), json(service.info));
    EXPECT_EQ(got.value("warnings", json::array()), json(service.warnings));
    expect_documents(service.files);
  }
  // The skipped diary day must not leave an empty month behind. The row also expects no info and
  // no warning, so the day is dropped without a word.
  EXPECT_FALSE(fs::exists(root() / (kBox + "diary/2018-11.md")));
}

// The repeat follows each first import directly, with the documents of the earlier rows still in
// the drive, so merging into shared files is tested too.
TEST_F(Media, ASecondImportChangesNoFileOfTheDrive) {
  for (const auto& service : exports_table()) {
    SCOPED_TRACE(service.connector + " " + service.fixture);
    report(service.connector, service.fixture, service.more, service.env);
    // Taken after the first import, so what that import wrote is part of the state to be kept.
    const auto before = snapshot(root());
    const auto again = report(service.connector, service.fixture, service.more, service.env);
    // The default is 1 and not 0 so that a missing count fails: with both keys absent the sum is
    // 2.
    EXPECT_EQ(again.value("added", 1u) + again.value("updated", 1u), 0u);
    // The counts are the importer's own claim; comparing the files on disk tests it independently.
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
}

// The youtube-ist row of the table expects an entry of this title at 10:00, while this page must
// give 05:30. India is 5 h 30 min ahead of UTC and Ireland at most one hour, so reading a page in
// the wrong one of the two zones would move its entries by hours.
TEST_F(Media, AnIrishPageIsReadInItsOwnZoneAndAnIndianOneInIndia) {
  report("youtube", "youtube-india");
  EXPECT_NE(document(kTube + "watch history/2025-01.md").find("- 05:30 \u00b7 [Dublin]"), std::string::npos);
}

// A play listed by the account data and by the extended history, in either order, is one
// line: the extended history's, which is to the second and says it was skipped.
TEST_F(Media, APlayFromBothHistoriesIsListedOnceInEitherOrder) {
  // Both orders are needed because the second import has to merge into lines already on disk,
  // whichever history wrote them.
  const std::vector<std::vector<std::string>> orders = {{"spotify.zip", "spotify-extended.zip"},
                                                        {"spotify-extended.zip", "spotify.zip"}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front());
    // A new drive for each order; otherwise the second round would find the plays of the first and
    // prove nothing about its own order.
    TempFolder fresh;
    const auto drive = (fresh.path() / "drive").string();
    for (const auto& fixture : order) {
      // Calls the driver directly because these imports go to the fresh drive and not to the one
      // at root().
      const auto done = run({PEMRIK_IMPORT_EXE, "--drive", drive, "--connector", "spotify", (fixtures() / fixture).string()});
      ASSERT_EQ(done.status, 0) << done.err;
    }
    // The first import names the folder and the second has to find it. The account data files
    // under the address, the extended history under the user name, so the expected folder depends
    // on which came first.
    const auto text = read_file(fs::path(drive) / "personal/spotify" /
                                (order.front() == "spotify.zip" ? "ann@example.com" : "annspotify") / "listening/2024-03.md");
    // The two sources disagree on this play: the account data has it at 11:05 for 3:20, the
    // extended history at 11:04 for 3:05. Matching on equal times or lengths would list it twice.
    EXPECT_EQ(count(text, "Long Song"), 1u) << text;
    EXPECT_NE(text.find("- 11:04 \u00b7 **Long Song** \u2014 Nina \u00b7 Colours (3:05) \u00b7 skipped\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- 13:00 \u00b7 **Pod** (podcast)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Not read"), std::string::npos);
    EXPECT_EQ(text.find("**No**"), std::string::npos);
  }
}

// The first two runs create the account folders, and the third has no account to go by. With two
// candidates the importer must not pick one.
TEST_F(Media, PlaysOfNobodyInAVaultOfTwoAccountsGoToMeWithAWarning) {
  report("spotify", "spotify-anon", {"--account", "alice"});
  report("spotify", "spotify-anon", {"--account", "Bob"});
  const auto got = report("spotify", "spotify-anon");
  // The accounts were imported as alice, then Bob, yet the sentence names Bob first. The list is
  // thus not in import order, and the text is compared in full.
  EXPECT_EQ(got["warnings"],
            json::array({"this download doesn't say whose plays they are, and this vault has 2 Spotify accounts (Bob, "
                         "alice): they went into \u201cme\u201d \u2014 import it again with the account to file them "
                         "with one of those"}));
  EXPECT_NE(document("personal/spotify/me/listening/2024-04.md").find("**Anon**"), std::string::npos);
  // These downloads name no user, so there is no folder and user pair to store, and the state file
  // must not appear.
  EXPECT_FALSE(fs::exists(root() / users_file()));
}

// Covers the stored pairs step by step on one drive: first write, refused change, asked change,
// two writers at once, and a damaged file. Later steps rely on what the earlier ones stored.
TEST_F(Media, FolderUsersAreKeptOnceAndReplacedOnlyWhenAsked) {
  ASSERT_EQ(remember("Ann=u1").status, 0);
  // Limited to the state folder, where the pairs are kept.
  const auto first = snapshot(root() / ".pemrik/state");
  // The same user, or another without replace, writes nothing; a folder differing in case is the same folder.
  for (const auto& pairs : {"Ann=u1", "ANN=u2", "ann=u1"}) EXPECT_EQ(remember(pairs).out, "{\"ann\":\"u1\"}\n");
  EXPECT_EQ(differences(first, snapshot(root() / ".pemrik/state")), std::vector<std::string>{});
  EXPECT_EQ(remember("ann=u2", {"--replace", "yes"}).out, "{\"ann\":\"u2\"}\n");
  // Compares the whole file, so a second entry for the same folder, such as "Ann" beside "ann",
  // would fail here.
  EXPECT_EQ(read_file(root() / users_file()), "{\"users\":{\"ann\":\"u2\"}}");

  // Two processes at once lose neither's users.
  std::string left, right;
  // Forty pairs a side, joined by commas with none in front of the first: "left0=user of
  // left,left1=user of left" and so on.
  for (int i = 0; i < 40; ++i) {
    left += (i ? "," : "") + fmt_pair("left", i);
    right += (i ? "," : "") + fmt_pair("right", i);
  }
  Outcome a, b;
  // run() waits for its process, so two threads are needed to have two drivers working on the file
  // at the same time.
  std::thread one([&] { a = remember(left); });
  std::thread two([&] { b = remember(right); });
  // Both joins come before the assertions. A failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  one.join();
  two.join();
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const auto stored = json::parse(read_file(root() / users_file()))["users"];
  // 81 is 40 left, 40 right and the "ann" stored earlier. If both processes read the file before
  // either wrote it, the later write would drop the other side's 40.
  EXPECT_EQ(stored.size(), 81u) << stored.dump();

  // Leaves half a JSON object in place of the file. The stream is a temporary, closed at the end
  // of the statement, so the text is on disk before the driver starts.
  std::ofstream(root() / users_file()) << "{\"users\":";
  const auto broken = remember("new=u");
  EXPECT_EQ(broken.status, 1);
  // Just the start is compared, because the sentence goes on with details of the failure.
  EXPECT_TRUE(broken.err.starts_with("pemrik: Spotify folders of personal: ")) << broken.err;
}

// One pick that the named connector must turn down.
struct Refusal {
  std::string connector, fixture, sentence;  // the sentence's start when it names a path
};

TEST_F(Media, EachRefusalIsOneSentenceAndLeavesTheDriveAsItWas) {
  const std::string spotify = "this doesn't look like a Spotify export: pick the my_spotify_data.zip Spotify emails you";
  const std::string netflix =
      "this doesn't look like a Netflix export: pick NetflixViewingHistory.csv from Viewing activity, or the .zip of "
      "your account data";
  const std::string goodreads =
      "this doesn't look like a Goodreads export: pick goodreads_library_export.csv from My Books \u2192 Import and export";
  const std::string letterboxd =
      "this doesn't look like a Letterboxd export: pick the .zip from Settings \u2192 Data \u2192 Export your data";
  const std::string youtube =
      "this doesn't look like a YouTube export: choose \u201cYouTube and YouTube Music\u201d on https://takeout.google.com";
  // Three kinds of refusal: a whole export of another service, files that lack what the connector
  // needs, and files that are damaged. For the damaged ones the sentence stops before the parser's
  // own words.
  const Refusal refusals[] = {
      {"spotify", "spotify-userdata.zip", spotify},
      {"spotify", "netflix.zip", spotify},
      {"netflix", "netflix-account", netflix},
      {"netflix", "spotify.zip", netflix},
      {"goodreads", "goodreads-unrelated", goodreads},
      {"goodreads", "letterboxd.zip", goodreads},
      {"letterboxd", "letterboxd-profile", letterboxd},
      {"letterboxd", "goodreads", letterboxd},
      {"youtube", "letterboxd.zip", youtube},
      {"youtube", "spotify.zip", youtube},
      {"spotify", "spotify-malformed", "StreamingHistory_music_0.json is not valid JSON: "},
      {"youtube", "youtube-cut/watch-history.json", "watch-history.json is not valid JSON: "},
      {"spotify", "spotify-cut.zip", "not a valid zip: "},
  };
  report("goodreads", "goodreads");  // the drive exists before the refusals
  const auto before = snapshot(root());
  for (const auto& [connector, fixture, sentence] : refusals) {
    SCOPED_TRACE(connector + " " + fixture);
    // Uses import and looks at the status itself, because failure is the expected result here.
    const auto done = import(connector, fixture);
    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(done.err.starts_with("pemrik: " + sentence)) << done.err;
    // Exactly one newline means one sentence and nothing after it, such as a second message.
    EXPECT_EQ(count(done.err, "\n"), 1u) << done.err;
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
}

// Whether /proc/locks lists a process waiting for a lock on the file.
bool someone_waits_for(const fs::path& file) {
  // The word struct is needed, since stat is also the name of the function called below.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  // A line of /proc/locks gives the file as major:minor:inode followed by a space. The colon and
  // the space make the match exact: ":123 " does not match inode 1234 or 4123.
  const auto inode = ":" + std::to_string(info.st_ino) + " ";
  // A waiting process is listed with "->" in its line; the holder's line has the inode but no
  // arrow, so both are required.
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// The drive is closed while an import, its export read, waits to write its first ledger: it
// answers that nothing more was saved and leaves the drive as it was, and once the drive is
// back the same import files all of it, as into a drive that was never closed.
TEST_F(Media, ADriveClosedInTheMiddleOfAnImportAnswersClosedAndLosesNothing) {
  report("netflix", "netflix.zip");  // the drive and its ledger lock exist
  const auto before = snapshot(root());
  const auto lock_file = root() / ".pemrik/state/ledger.lock";
  // O_CLOEXEC keeps the descriptor out of the driver started below. A flock lasts until every copy
  // of its descriptor is closed, so an inherited copy would leave the importer waiting for a lock
  // that it holds open itself.
  const int held = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Outcome stopped;
  // Runs in a thread because the call returns when the driver exits, and the driver is about to
  // wait for the lock held here.
  std::thread importing([&] { stopped = import("youtube", "youtube-takeout.zip"); });
  // Polls for up to 3000 times 10 ms, about 30 seconds, so an importer that never reaches the lock
  // fails the test and does not hang it.
  for (int i = 0; i < 3000 && !someone_waits_for(lock_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Noted now but asserted after the join, so that a failure cannot leave the thread running or
  // the settings moved away.
  const bool waited = someone_waits_for(lock_file);
  const auto settings = root() / ".pemrik/config.toml";
  const auto aside = drive_.path() / "config.toml";
  // Moving the settings file away is what makes the drive count as closed. It has to happen before
  // the lock is released on the next line; the other way round the importer could write its ledger
  // while the drive still looks open.
  fs::rename(settings, aside);
  ::close(held);
  importing.join();
  // Put back before the snapshot is compared, or the missing config.toml would itself show up as a
  // difference.
  fs::rename(aside, settings);
  ASSERT_TRUE(waited) << stopped.err;
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err, "pemrik: your drive was locked or disconnected, so nothing more was saved\n");
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});

  report("youtube", "youtube-takeout.zip");
  TempFolder fresh;
  const auto whole = (fresh.path() / "drive").string();
  // Imports the same two exports in the same order as the interrupted drive got them. The
  // connector is chosen by the first letter of the file name, so a third fixture needs a change
  // there.
  for (const auto* fixture : {"netflix.zip", "youtube-takeout.zip"})
    ASSERT_EQ(run({PEMRIK_IMPORT_EXE, "--drive", whole, "--connector", fixture[0] == 'n' ? "netflix" : "youtube",
                   (fixtures() / fixture).string()})
                  .status,
              0);
  // Reduces a snapshot to file names and contents under personal, since the two drives should
  // agree on their documents and not on the rest of the recorded state.
  const auto bytes = [](const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (auto& [name, state] : snapshot(folder / "personal")) out[name] = state.bytes;
    return out;
  };
  EXPECT_EQ(bytes(root()), bytes(whole));
  // Two empty maps would also be equal; this makes sure that something was compared.
  EXPECT_FALSE(bytes(root()).empty());
}

TEST_F(Media, HostileNamesStayInTheirSourceFolder) {
  // Fills the drive with the whole table first, because several of its names are awkward too, such
  // as the Netflix profile that ends up in the folder "up".
  for (const auto& service : exports_table()) report(service.connector, service.fixture, service.more, service.env);
  report("youtube", "youtube-hostile.zip", {"--account", "../../up"});
  report("spotify", "spotify-anon", {"--account", "..\\..\\x/\u0001y"});
  // Walks the temporary folder and not just root(), so that a file written outside the drive is
  // found as well.
  for (const auto& file : fs::recursive_directory_iterator(drive_.path())) {
    // A file next to the drive comes out as "../name" and fails the check for "personal/" below.
    const auto relative = file.path().lexically_relative(root()).string();
    if (!file.is_regular_file() || relative.starts_with(".pemrik/")) continue;
    // Three slashes are the least a document can have: personal/youtube/me/subscriptions.md has
    // exactly three, while a file directly in the service folder has two and fails.
    const auto parts = std::count(relative.begin(), relative.end(), '/');
    EXPECT_TRUE(relative.starts_with("personal/") && parts >= 3 && relative.find("..") == std::string::npos)
        << relative;
  }
  // The account "../../up" is reduced to its last part and still yields a usable folder.
  EXPECT_TRUE(fs::exists(root() / "personal/youtube/up/playlists"));
}

// The first telling date of a viewing history settles the order of all of its dates.
TEST_F(Media, AViewingHistoryIsReadInTheOrderItsDatesTell) {
  // The month is where the film "Other" must land. An ambiguous date such as 01/02 is 1 February
  // read day first and 2 January read month first, so a wrong order puts the film in the other
  // month's file.
  const std::pair<const char*, const char*> cases[] = {
      {"netflix-dmy", "2024-02.md"}, {"netflix-mdy", "2024-01.md"}, {"netflix-ymd", "2024-01.md"}};
  for (const auto& [fixture, month] : cases) {
    SCOPED_TRACE(fixture);
    TempFolder fresh;
    const auto drive = fresh.path() / "drive";
    const auto done = run({PEMRIK_IMPORT_EXE, "--drive", drive.string(), "--connector", "netflix",
                           (fixtures() / fixture / "NetflixViewingHistory.csv").string()});
    ASSERT_EQ(done.status, 0) << done.err;
    // An exact list: one row is skipped and counted, whatever the order of the dates.
    EXPECT_EQ(json::parse(done.out)["info"], json::array({"1 views without a title or a readable date were skipped"}));
    // The 13 of this date can only be a day, which is what settles the order. The list line has no
    // time, as the title follows the dash directly.
    EXPECT_NE(read_file(drive / "personal/netflix/me/viewing/2024-02.md").find("## Tuesday 13 February\n\n- **Dark: Season 1**\n"),
              std::string::npos);
    EXPECT_NE(read_file(drive / "personal/netflix/me/viewing" / month).find("- **Other**"), std::string::npos);
  }
}

}  // namespace
