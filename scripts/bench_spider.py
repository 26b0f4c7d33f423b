"""A breadth-first crawl of the simulated site with Scrapy, for comparison
with quorvale's concurrent crawl: the same pages (a profile, then the friends
listing page by page), the same login cookies, and as many pages as
quorvale's crawl read.

Usage: python3 scripts/bench_spider.py SITE_URL START_MEMBER PAGES CONCURRENCY
Prints the pages received and the seconds the crawl took."""

import re
import sys
import time

import scrapy
from scrapy.crawler import CrawlerProcess

FRIEND = re.compile(rb'class=friend href="/user\.jsp\?id=(-?\d+)')


class FriendsSpider(scrapy.Spider):
    name = "friends"

    def __init__(self, site, start, **kwargs):
        super().__init__(**kwargs)
        self.site = site
        self.start = start

    def start_requests(self):
        yield self.profile(self.start)

    def profile(self, member):
        return scrapy.Request(f"{self.site}/user.jsp?id={member}", callback=self.on_profile,
                              cb_kwargs={"member": member})

    def listing(self, member, start):
        return scrapy.Request(f"{self.site}/friends.jsp?id={member}&start={start}", callback=self.on_listing,
                              cb_kwargs={"member": member, "start": start})

    def on_profile(self, response, member):
        if b"Account Suspended" not in response.body:
            yield self.listing(member, 0)

    def on_listing(self, response, member, start):
        ids = FRIEND.findall(response.body)
        for friend in ids:
            yield self.profile(int(friend))
        if len(ids) >= 40:
            yield self.listing(member, start + 40)


def main():
    site, start, pages, concurrency = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    process = CrawlerProcess(settings={
        "CONCURRENT_REQUESTS": concurrency,
        "CONCURRENT_REQUESTS_PER_DOMAIN": concurrency,
        "DOWNLOAD_DELAY": 0,
        "ROBOTSTXT_OBEY": False,
        "LOG_LEVEL": "WARNING",
        "CLOSESPIDER_PAGECOUNT": pages,
        # Breadth-first: the earliest page found is asked for first.
        "DEPTH_PRIORITY": 1,
        "SCHEDULER_DISK_QUEUE": "scrapy.squeues.PickleFifoDiskQueue",
        "SCHEDULER_MEMORY_QUEUE": "scrapy.squeues.FifoMemoryQueue",
        "DEFAULT_REQUEST_HEADERS": {
            "Cookie": "friendster_email=demo@example.com; friendster_password=demo",
        },
        "COOKIES_ENABLED": False,
        "TELNETCONSOLE_ENABLED": False,
    })
    crawler = process.create_crawler(FriendsSpider)
    began = time.monotonic()
    process.crawl(crawler, site=site, start=start)
    process.start()
    seconds = time.monotonic() - began
    received = crawler.stats.get_value("response_received_count", 0)
    print(f"{received} {seconds:.3f}")


if __name__ == "__main__":
    main()
