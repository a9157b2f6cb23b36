/*
 * Qm_Nio: access to QM series network devices.
 *
 * Overview
 *   - 24 plain C functions, all prefixed Qm_. Each returns an int: 0 (RC_OK) on
 *     success, a negative RC_ code on failure. Four reads (Qm_IO_Get_Do,
 *     Qm_IO_Get_Di, Qm_7x30_Get_Di, Qm_7x30_Get_Do) return their data as a
 *     value of 0 or more in place of RC_OK; tell data from failure by the sign.
 *   - Arguments are checked first, in a fixed order; a bad one gives
 *     RC_BAD_ARGUMENT with nothing sent and no output written.
 *   - host: a device's IPv4 address as dotted text ("192.168.0.10"): 1 to 16
 *     characters from 0-9, A-F and '.'. A text of digits and dots must be
 *     four decimal parts 0-255 joined by dots, none with a leading zero;
 *     anything else of digits and dots is refused with RC_BAD_ARGUMENT and
 *     never given to the name lookup: the classic short forms ("10.77.13"
 *     for 10.77.0.13, "0" for 0.0.0.0, "167772161") and octal parts
 *     ("10.0.0.013") would reach other addresses than the text shows.
 *     mac: a hardware address of exactly 17 characters, upper-case hex pairs
 *     separated by five dashes or five colons ("00-20-4A-84-FE-4C").
 *   - Every device call opens its own connection and closes it before
 *     returning.
 *   - Time: every single wait is bounded by the reply timeout (5000 ms), a
 *     call is not. The connection attempt is one wait, and each piece of a
 *     reply that arrives starts the next: a device that sends its reply one
 *     byte at a time, each just within the timeout, holds a call for up to
 *     (1 + reply length) timeouts per exchange. Reply lengths in bytes: 5 pin
 *     I/O, 7 digital I/O and every setting write, 12 analog input settings,
 *     21 analog output, 25 firmware version, 53 analog input conversion
 *     (Qm_7608_AD_Get reads the settings, then the conversion). So a firmware
 *     read can take 130 s, an analog output write with count below 4 (two
 *     exchanges) 220 s. The conversion exchange waits up to 32512 ms instead
 *     of 5000 ms when the device's own settings ask for it, so an analog input
 *     read can take about 30 minutes. A device that accepts the connection and
 *     stays silent costs one timeout; an address where nothing answers, at
 *     most one. Discovery (Qm_Get_IPAddress) has no overall bound: each
 *     30-byte reply that is not the wanted one starts a fresh wait. Callers
 *     that need a deadline run calls where they can abandon them (a process
 *     of their own).
 *   - Trust: the library believes the network. Discovery takes the first
 *     30-byte reply from any sender on the segment that carries the wanted
 *     hardware address and reports that sender's address; any host can
 *     answer first, or end the search with a datagram of another length
 *     (RC_UDP_WRONG_LENGTH) or one longer than the 100-byte receive area
 *     (RC_UDP_RECEIVE_FAILED). A host text with a letter (A-F) is a name: it
 *     goes to the system's name resolver, which may ask a name server and
 *     takes its own time: pass dotted addresses.
 *     Qm_Set_IPAddress runs the system's arp command (/usr/sbin/arp or
 *     /sbin/arp, no shell, no search path) and does not check that the new
 *     address is free: a caller checks that first.
 *   - Text results are copied byte by byte, at most size bytes, stopping after
 *     the terminating NUL: a text that does not fit arrives cut and without NUL.
 *     A size that leaves no room (0 or negative) is a bad argument
 *     (RC_BAD_ARGUMENT, nothing written) for all three text results;
 *     Qm_Get_IPAddress wants room for a whole address (16 or more).
 *   - Threads: every export except Qm_Open and Qm_Close may be called from
 *     any number of threads at once, for the same module or for different
 *     ones. Each call has its own connection, its own waits and its own reply
 *     timeout; one slow or silent module holds only the calls made to it.
 *     Two Qm_Set_IPAddress calls run one after the other (their arp commands
 *     and setup dialogues never mix); other calls go on meanwhile.
 *   - fork() (POSIX): the child gets the library with no calls in flight and
 *     no Qm_Set_IPAddress under way; those of the parent's other threads go
 *     on in the parent only. The child may call every export; its Qm_Close
 *     returns without waiting for the parent's calls. A Qm_Close that was
 *     under way in the parent at the fork leaves the child's library closed.
 *   - Qm_Open and Qm_Close are made from one thread at a time. Qm_Close with
 *     calls in flight: it stops admitting calls, waits until every call that
 *     had started returns (each finishes with its own result and takes as
 *     long as it would have, see Time above), and only then forgets the
 *     subnet and releases the sockets layer. A call that starts while Qm_Close runs, or after it,
 *     returns RC_NOT_READY (-100), after its argument checks as usual.
 *     Qm_Open while calls are in flight does not disturb them: each call works
 *     with the subnet that was current when it started.
 *   - Call Qm_Open before any device call; Qm_Close when done.
 *   - Network interface: Qm_Open works on the subnet of the computer's one
 *     IPv4 interface that is neither loopback nor point-to-point. On a
 *     computer with several, the environment variable QM_NIO_INTERFACE names
 *     the devices' one, by name ("eth1"; on Windows the adapter's name,
 *     "Ethernet 2") or by its IPv4 address ("192.168.0.2"). With it, Qm_Open
 *     uses that interface whatever else exists, and Qm_Set_IPAddress puts its
 *     static ARP entry on it. A value that names no usable interface gives
 *     RC_NO_INTERFACE, a name with several IPv4 addresses
 *     RC_SEVERAL_INTERFACES (choose by address); unset or empty, nothing
 *     changes. Names compare exactly; only the first 20 IPv4 entries of the
 *     system's list count. Qm_Open reads the variable at every call, from the
 *     process's environment (on Windows its environment block).
 */
#ifndef QM_NIO_H
#define QM_NIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* QM_NIO_API marks the exports. On Windows a program imports them from
 * Qm_Nio.dll; code that links the library's objects statically (its own
 * build, its tests) defines QM_NIO_STATIC. The DLL's export table itself is
 * written by its .def file, so nothing is exported by attribute there.
 *
 * QM_NIO_CALL is the calling convention of every export: __stdcall on 32-bit
 * Windows (what Declare-style callers such as VBA, VB6 and LabVIEW expect),
 * empty elsewhere, where there is one convention. The exported names stay the
 * plain names below, without decoration. A pointer to an export is declared
 * with it, for instance
 *     typedef int (QM_NIO_CALL *QmOpenFunction)(void);                      */
#if defined(_WIN32)
#if defined(QM_NIO_STATIC)
#define QM_NIO_API
#else
#define QM_NIO_API __declspec(dllimport)
#endif
#if defined(_WIN64)
#define QM_NIO_CALL
#else
#define QM_NIO_CALL __stdcall
#endif
#elif defined(__GNUC__)
#define QM_NIO_API __attribute__((visibility("default")))
#define QM_NIO_CALL
#else
#define QM_NIO_API
#define QM_NIO_CALL
#endif

/* Result codes (the table with a sentence for each is Qm_Nio_result_codes.h).
 * The numbers are fixed and never reused. */
#include "Qm_Nio_result_codes.h"
#define QM_NIO_ENUM_ENTRY(name, value, meaning) name = value,
enum QmResultCode {
    QM_NIO_RESULT_CODES(QM_NIO_ENUM_ENTRY)
    /* Not a result code: it only ends the list, since C89 allows no comma
     * after the last enumerator. No export returns it. */
    QM_NIO_RESULT_CODES_END = 1
};
#undef QM_NIO_ENUM_ENTRY

/* ---- Analog input (model 7608, 8 channels) ---- */

/** Sets the analog input's offset-binary mode (0 two's complement, 1 offset binary). */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_OffsetBinary(const char *host, int mode);
/** Reads one analog input channel (1-8) into *value; *value is untouched on failure.
 *  A device reporting a sample count of 0 gives RC_DEVICE_BAD_REPLY (nothing is
 *  divided, no output written, the reply timeout stays 5000 ms). The conversion
 *  exchange waits up to half of timing factor x sample count in ms when that
 *  exceeds 5000 (at most 32512 ms); see Overview for the time of a whole call. */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Get(const char *host, int channel, short *value);
/** Reads channels 1..count (count 1-8) into values[0..count-1]; untouched on failure.
 *  A sample count of 0 gives RC_DEVICE_BAD_REPLY, as for Qm_7608_AD_Get. */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Get_MultiChannel(const char *host, int count, short *values);
/** Sets the analog input range code (0-3). */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_Range(const char *host, int range);
/** Sets the analog input scan speed (0-255). */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_ScanSpeed(const char *host, int speed);
/** Sets the analog input channel interval (1-255). */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_ChannelInterval(const char *host, int interval);
/** Sets the number of samples summed per channel (1-255). */
QM_NIO_API int QM_NIO_CALL Qm_7608_AD_Set_NumOfSampling(const char *host, int number);

/* ---- Analog output (model 7204, 4 channels of 12-bit codes) ---- */

/** Sets the analog output's offset-binary mode (0 or 1). */
QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set_OffsetBinary(const char *host, int mode);
/** Writes channels 1..count (count 1-4) from values[0..count-1], each -2048..4095.
 *  With count below 4 the device's current codes are read first and sent back
 *  unchanged for channels count+1..4; a failed read sends nothing. That
 *  read-back must be the complete reply: four fields of four upper-case hex
 *  digits, each 0000-0FFF, then the closing CR. Any other reply (short, not
 *  hex, a code above 0FFF) writes nothing and gives RC_DEVICE_BAD_REPLY, so
 *  that no output is set to a value the device never reported. (The reads
 *  below decode the fields as they stand.) */
QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set_MultiChannel(const char *host, int count, const short *values);
/** Writes one output channel (1-4) with a value -2048..4095 (negative values add 4096). */
QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Set(const char *host, int channel, short value);
/** Reads the codes of channels 1..count (count 1-4); zeros on a failed exchange. */
QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Get_MultiChannel(const char *host, int count, short *values);
/** Reads the code of one output channel (1-4); zero on a failed exchange. */
QM_NIO_API int QM_NIO_CALL Qm_7204_DA_Get(const char *host, int channel, short *value);

/* ---- Digital I/O on the command channel ---- */

/** Sets the digital output (state 0 or 1). */
QM_NIO_API int QM_NIO_CALL Qm_IO_Set_Do(const char *host, int state);
/** Returns the digital output state (0-255) or a negative result code. */
QM_NIO_API int QM_NIO_CALL Qm_IO_Get_Do(const char *host);
/** Returns the digital input state (0-255) or a negative result code. */
QM_NIO_API int QM_NIO_CALL Qm_IO_Get_Di(const char *host);

/* ---- Network module: address discovery and assignment ---- */

/** Gives the device with hardware address mac the new address ip (inside the
 *  PC's subnet); number 0-32 goes into its configuration. The arguments are
 *  checked first (mac, number, ip: a dotted address in four parts, not
 *  255.255.255.255, never a name), then whether the library is open: a bad
 *  argument is RC_BAD_ARGUMENT also on a closed library. Needs Qm_Open.
 *  First the system's arp command puts a static neighbour entry ip -> mac into
 *  the PC's table (it needs root on Linux, an elevated process on Windows, and
 *  on Linux the arp program of net-tools). When the command cannot be started,
 *  fails, or does not finish within 5 s, the result is RC_ARP_FAILED and
 *  nothing is sent to the device; since a command judged failed may still
 *  have changed the table (it wrote the entry, then failed or hung), the
 *  table is read again and what it held for the address is put back, as
 *  below. The 5 s run from the command's start whatever signals the process
 *  receives. The command's result does not depend on how the caller handles
 *  SIGCHLD (ignoring it is fine) or on a thread of the caller that reaps
 *  every child (the table then tells); signals that the caller ignores stay
 *  ignored in the command (SIGCHLD excepted), so a signal the caller shrugs
 *  off does not end it. Then a connection attempt to port 1 and
 *  the setup channel (port 9999) write the module's configuration. When that
 *  fails, the table is put back for the address (so that it stays reachable
 *  for whatever really owns it): a permanent entry that was there before is
 *  written again as it was (left alone when it already named mac), and
 *  otherwise the entry is deleted; an entry that the system had learned, it
 *  learns again when next needed. When the table cannot be read before the
 *  command, the result is RC_ARP_FAILED with nothing changed (RC_ARP_FAILED
 *  also stands for an unreadable table). On success the new entry stays. */
QM_NIO_API int QM_NIO_CALL Qm_Set_IPAddress(const char *mac, const char *ip, int number);
/** Finds the IP address of the device with hardware address mac; text receives
 *  it as dotted text (size 16 or more). An empty string on failure, except
 *  that a refused argument (RC_BAD_ARGUMENT) leaves text untouched. Needs Qm_Open.
 *  A reply datagram longer than the 100-byte receive area fails the receive
 *  (RC_UDP_RECEIVE_FAILED); one that fits but is not 30 bytes long is
 *  RC_UDP_WRONG_LENGTH. Either ends the search.
 *  Nobody answering costs about 50 ms plus one reply timeout; every other
 *  30-byte reply starts a fresh wait, with no overall bound. The address is the
 *  sender of the first matching reply, whoever sent it (Overview: Trust). */
QM_NIO_API int QM_NIO_CALL Qm_Get_IPAddress(const char *mac, char *text, int size);

/* ---- Pin I/O models (7x30) ---- */

/** Returns input bits: which 1 or 2 gives that input (0/1), which 0 both (0-3);
 *  RC_DEVICE_BAD_REPLY when the module's reply does not start with 0x13. */
QM_NIO_API int QM_NIO_CALL Qm_7x30_Get_Di(const char *host, int which);
/** Returns the digital output bit (0/1), or a negative code (RC_DEVICE_BAD_REPLY as above). */
QM_NIO_API int QM_NIO_CALL Qm_7x30_Get_Do(const char *host);
/** Sets the digital output pin (state 0 or 1). */
QM_NIO_API int QM_NIO_CALL Qm_7x30_Set_Do(const char *host, int state);

/* ---- Library ---- */

/** Opens the library: finds the broadcast address of the PC's one usable interface,
 *  or of the one that QM_NIO_INTERFACE names (see "Network interface" above).
 *  When it fails (-10 to -15) the library is not open: the device exports and
 *  both address exports give RC_NOT_READY until a Qm_Open succeeds. */
QM_NIO_API int QM_NIO_CALL Qm_Open(void);
/** Closes the library; always RC_OK, also without Qm_Open. */
QM_NIO_API int QM_NIO_CALL Qm_Close(void);
/** Copies the device's 20-character firmware version text into text (size bytes). */
QM_NIO_API int QM_NIO_CALL Qm_Get_Firm_Version(const char *host, char *text, int size);
/** Copies the library's version text "Qm-Nio.dll Rev:0.97F" into text (size bytes). */
QM_NIO_API int QM_NIO_CALL Qm_Get_Dll_Version(char *text, int size);

#ifdef __cplusplus
}
#endif

#endif /* QM_NIO_H */
