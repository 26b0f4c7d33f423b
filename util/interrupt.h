#ifndef QUORVALE_UTIL_INTERRUPT_H_
#define QUORVALE_UTIL_INTERRUPT_H_

// Ctrl-C handling of the process. The first SIGINT sets a flag that makes the
// crawl under way give up, and makes interruptWakeFd() readable; the second
// ends the process at once.
void installInterruptHandler();

// True once an interrupt has been asked for.
bool interruptRequested();

// A descriptor that becomes readable once an interrupt has been asked for and
// stays readable until clearInterrupt. An event loop adds it to what it waits
// on (poll, curl_multi_poll) so that Ctrl-C wakes it at once. Callers only
// wait on it: they never read from it nor close it.
int interruptWakeFd();

// Asks for an interrupt as SIGINT would (the first time). For tests; safe
// from any thread.
void requestInterrupt();

// Forgets an earlier interrupt. For tests.
void clearInterrupt();

#endif  // QUORVALE_UTIL_INTERRUPT_H_
