#include "site/fake_identity.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 64> kFirstNames = {
    "Anna",   "Erik",    "José",    "Zoë",     "Björn",    "Łukasz",  "Ngọc Anh", "François",  "Søren",  "Ana María",
    "Mei",    "Hiroshi", "Siobhán", "Raúl",    "Chloé",    "Jürgen",  "Priya",    "Kwame",     "Olga",   "Mateus",
    "Ines",   "Dmitri",  "Aoife",   "Nikolaj", "Rizal",    "Maricel", "Jun",      "Agnieszka", "Kenji",  "Leilani",
    "Tomás",  "Yasmin",  "Jessica", "Michael", "Jennifer", "Chris",   "Ashley",   "Brandon",   "Amanda", "Justin",
    "Sarah",  "Matt",    "Nicole",  "Ryan",    "Heather",  "Josh",    "Megan",    "Kevin",     "Ðorđe",  "Ayşe",
    "Gülşen", "Håkon",   "Émilie",  "Ōta",     "Ingrid",   "Paulo",   "Dewi",     "Bayani",    "Ligaya", "Wei",
    "Thảo",   "Sven",    "Lucía",   "Noémie"};

constexpr std::array<std::string_view, 64> kLastNames = {
    "Berg",      "García",     "Müller",     "Østergaard", "O'Brien",    "van der Berg", "Nguyễn",   "Kowalski",
    "Dubois",    "Andersson",  "López",      "Tanaka",     "Ní Bhriain", "Rossi",        "Schröder", "Sharma",
    "Mensah",    "Ivanova",    "Souza",      "Fernández",  "Petrov",     "Santos",       "Reyes",    "dela Cruz",
    "Lim",       "Wiśniewska", "Kim",        "Kahale",     "Ramírez",    "Haddad",       "Smith",    "Johnson",
    "Williams",  "Brown",      "Jones",      "Miller",     "Davis",      "Wilson",       "Taylor",   "Anderson",
    "Thomas",    "Moore",      "Jovanović",  "Yılmaz",     "Öztürk",     "Håland",       "Lefèvre",  "Saitō",
    "Lindqvist", "Gonçalves",  "Sutrisno",   "Bautista",   "Villanueva", "Zhang",        "Trần",     "Karlsson",
    "Jiménez",   "Lambert",    "McAllister", "D'Angelo",   "Björk",      "Nakamura",     "Pérez",    "Suárez"};

constexpr std::array<std::string_view, 12> kNicknames = {"Bee", "Sunny", "Kat",    "Jojo",  "Moose", "Tiny",
                                                         "Doc", "Ace",   "Chichi", "Bubba", "Pip",   "Zaza"};

// Handles of the kind people chose around 2003; several hold backslashes.
constexpr std::array<std::string_view, 12> kHandles = {
    "DJ \\m/",   "\\o/ Yay \\o/", "Kat \\n Kit",  "C:\\> Geek", "~*Jenny*~",    "xXx Dark Angel xXx",
    "Lil' Mike", "*~Sweet Pea~*", "Rock \\m/ On", "}{ Hana }{", "^_^ Momo ^_^", "Mr. \"Fix-It\" Jones"};

constexpr std::array<std::string_view, 60> kLocations = {"Lund, Sweden",
                                                         "São Paulo, Brazil",
                                                         "München, Germany",
                                                         "Kraków, Poland",
                                                         "Reykjavík, Iceland",
                                                         "Montréal, QC",
                                                         "San Francisco, CA",
                                                         "Quezon City, Philippines",
                                                         "Kuala Lumpur, Malaysia",
                                                         "Zürich, Switzerland",
                                                         "Ho Chi Minh City, Vietnam",
                                                         "Jakarta, Indonesia",
                                                         "Cebu City, Philippines",
                                                         "Makati, Philippines",
                                                         "Singapore",
                                                         "Bandung, Indonesia",
                                                         "Penang, Malaysia",
                                                         "Davao City, Philippines",
                                                         "New York, NY",
                                                         "Brooklyn, NY",
                                                         "Austin, TX",
                                                         "Chicago, IL",
                                                         "Los Angeles, CA",
                                                         "Seattle, WA",
                                                         "Boston, MA",
                                                         "Portland, OR",
                                                         "Mountain View, CA",
                                                         "London, UK",
                                                         "Manchester, UK",
                                                         "Dublin, Ireland",
                                                         "Göteborg, Sweden",
                                                         "Århus, Denmark",
                                                         "Tromsø, Norway",
                                                         "Łódź, Poland",
                                                         "Besançon, France",
                                                         "Málaga, Spain",
                                                         "A Coruña, Spain",
                                                         "Köln, Germany",
                                                         "Düsseldorf, Germany",
                                                         "Liège, Belgium",
                                                         "Tōkyō, Japan",
                                                         "Ōsaka, Japan",
                                                         "Seoul, South Korea",
                                                         "Taipei, Taiwan",
                                                         "Hà Nội, Vietnam",
                                                         "Bogotá, Colombia",
                                                         "Ciudad de México, Mexico",
                                                         "Curitiba, Brazil",
                                                         "İstanbul, Turkey",
                                                         "Niš, Serbia",
                                                         "Accra, Ghana",
                                                         "Auckland, New Zealand",
                                                         "Sydney, NSW",
                                                         "Melbourne, VIC",
                                                         "Honolulu, HI",
                                                         "Toronto, ON",
                                                         "Québec, QC",
                                                         "\"The Big Apple\", NY",
                                                         "Somewhere over the rainbow",
                                                         "Earth \\ Milky Way"};

constexpr std::array<const char*, 5> kStatuses = {"Single", "In a Relationship", "Married", "Domestic Partner",
                                                  "It's Complicated"};
constexpr std::array<const char*, 4> kInterests = {"Friends", "Dating, Friends", "Activity Partners",
                                                   "Serious Relationship"};
constexpr std::array<const char*, 30> kMonths = {
    "March 2002",     "June 2002",     "September 2002", "October 2002",  "November 2002", "December 2002",
    "January 2003",   "February 2003", "March 2003",     "April 2003",    "May 2003",      "May 2003",
    "June 2003",      "June 2003",     "July 2003",      "July 2003",     "August 2003",   "August 2003",
    "September 2003", "October 2003",  "October 2003",   "November 2003", "December 2003", "January 2004",
    "February 2004",  "March 2004",    "April 2004",     "May 2004",      "June 2004",     "July 2004"};

template <typename List>
std::string_view pick(Random& random, const List& list) {
  return list[random.below(list.size())];
}

}  // namespace

std::string fakeName(Random& random) {
  uint64_t form = random.below(1000);
  std::string name;
  if (form < 20) return std::string(pick(random, kHandles));
  name = pick(random, kFirstNames);
  if (form < 45) return name;  // first name only
  if (form < 75) {
    name += " \"";
    name += pick(random, kNicknames);
    name += '"';
  }
  name += ' ';
  name += pick(random, kLastNames);
  return name;
}

std::string fakeLocation(Random& random) {
  if (random.below(50) == 0) return "";
  return std::string(pick(random, kLocations));
}

ProfileDetails fakeProfileDetails(int32_t id) {
  Random random(mixBits(static_cast<uint32_t>(id)) ^ 0x5eed0fde7a11ULL);
  ProfileDetails details;
  details.age = 16 + static_cast<int>(random.below(30)) + static_cast<int>(random.below(15));
  details.gender = random.chance(0.5) ? "Female" : "Male";
  details.relationshipStatus = kStatuses[random.below(kStatuses.size())];
  details.interestedIn = kInterests[random.below(kInterests.size())];
  details.memberSince = kMonths[random.below(kMonths.size())];
  return details;
}

void assignIdentity(uint64_t seed, double suspendedShare, Member* member) {
  Random random(mixBits(seed) ^ mixBits(static_cast<uint32_t>(member->id)));
  member->suspended = random.chance(suspendedShare);
  member->name = fakeName(random);
  member->location = fakeLocation(random);
}
