// The web addresses of the services whose exports link back to them, one row per service:
// the importers write links to a service's own pages after its web address, tell links to
// the service itself by its domain, and find its addresses in exported pages with its host
// pattern. A service's host is written here and nowhere else.
#pragma once

#include <string_view>

namespace pemrik_core::ingest::hosts {

struct Host {
  std::string_view web;      // scheme and host that links to the service's pages start with
  std::string_view domain;   // the registered domain as it stands inside the service's addresses
  std::string_view pattern;  // RE2 source matching every host name of the service; empty when unused
};

inline constexpr Host kX{"https://x.com", "x.com", ""};
inline constexpr Host kReddit{"https://www.reddit.com", "reddit.com", ""};
// Country sites ("de.pinterest.com", "pinterest.co.uk") included.
inline constexpr Host kPinterest{"https://www.pinterest.com", "pinterest.com", R"((?:[a-z]{2,3}\.)?pinterest\.[a-z.]+)"};

// Notion's workspace pages and its public sites: links to either that end in a page's id
// point into the same export.
inline constexpr std::string_view kNotionDomain = "notion.so";
inline constexpr std::string_view kNotionSiteDomain = "notion.site";

// Google's exports: the site a Takeout is requested from, the fragments that mark an address
// as a Google Maps page, the Maps search page for a place without a link of its own, YouTube's
// domain (activity records link to it) and the suffix of Google Calendar ids.
inline constexpr std::string_view kTakeoutSite = "takeout.google.com";
inline constexpr std::string_view kGoogleDot = "google.";        // with "/maps" somewhere too
inline constexpr std::string_view kMapsPath = "/maps";
inline constexpr std::string_view kMapsHost = "maps.google.";
inline constexpr std::string_view kMapsShortLink = "goo.gl/maps";
inline constexpr std::string_view kMapsSearch = "https://www.google.com/maps/search/?api=1&query=";
inline constexpr std::string_view kYouTubeDomain = "youtube.com";
inline constexpr std::string_view kTakeoutWeb = "https://takeout.google.com";

// YouTube: a channel's address holds "youtube.com/channel/"; YouTube Music's searches are
// "music.youtube.com/search…"; a video's short link is "https://youtu.be/{id}", shown as
// "youtu.be/{id}".
inline constexpr std::string_view kYouTubeChannel = "youtube.com/channel/";
inline constexpr std::string_view kYouTubeMusicSearch = "music.youtube.com/search";
inline constexpr std::string_view kYouTubeShort = "youtu.be";
inline constexpr std::string_view kYouTubeShortWeb = "https://youtu.be";
// The YouTube copy's links: a video's short link and a channel's page, each followed by the id.
inline constexpr std::string_view kYouTubeVideoLink = "https://youtu.be/";
inline constexpr std::string_view kYouTubeChannelPage = "https://www.youtube.com/channel/";
inline constexpr std::string_view kCalendarIdSuffix = "calendar.google.com";

// PayPal's activity-report download page, named when a pick is not one of its downloads.
inline constexpr std::string_view kPayPalDownloads = "https://www.paypal.com/reports/dlog";

}  // namespace pemrik_core::ingest::hosts
