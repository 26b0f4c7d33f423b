#ifndef QUORVALE_WEB_INTERRUPT_H_
#define QUORVALE_WEB_INTERRUPT_H_

// Ctrl-C handling for a crawl. The first SIGINT sets a flag that makes the
// fetch under way give up; the second ends the process at once.
void installInterruptHandler();

// True once an interrupt has been asked for.
bool interruptRequested();

// Asks for an interrupt as SIGINT would (the first time). For tests.
void requestInterrupt();

// Forgets an earlier interrupt. For tests.
void clearInterrupt();

#endif  // QUORVALE_WEB_INTERRUPT_H_
