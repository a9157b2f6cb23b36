/*
 * Qm_Nio interface rule: which of the computer's IPv4 interfaces Qm_Open uses.
 *
 * Qm_Open reads the interface list once, in the system's order, and looks at
 * its first QM_NIO_MAX_INTERFACES IPv4 entries. An entry is usable when it is
 * neither loopback nor point-to-point. The environment variable named by
 * QM_NIO_INTERFACE_VARIABLE picks among them:
 *   - unset or empty: exactly one usable entry must exist (else
 *     RC_NO_INTERFACE or RC_SEVERAL_INTERFACES);
 *   - an IPv4 address in dotted form ("10.77.0.1"): the usable entry with
 *     that address;
 *   - anything else: the usable entry of the interface with that name
 *     ("eth1"; on Windows the adapter's name as the network settings show
 *     it, "Ethernet 2"). Names are compared exactly, case included.
 * A value that names no usable entry gives RC_NO_INTERFACE; a name that
 * carries several IPv4 addresses gives RC_SEVERAL_INTERFACES (choose one by
 * its address). The library, the tools and the Python package apply this one
 * rule; the constants below are its shared part.
 */
#ifndef QM_NIO_INTERFACE_RULE_H
#define QM_NIO_INTERFACE_RULE_H

/* The environment variable that Qm_Open reads. */
#define QM_NIO_INTERFACE_VARIABLE "QM_NIO_INTERFACE"
/* How many IPv4 entries of the interface list are looked at. */
#define QM_NIO_MAX_INTERFACES 20
/* Room for an interface's name and its NUL; longer names are cut and so
 * cannot be chosen by name. */
#define QM_NIO_INTERFACE_NAME_SIZE 64

#endif /* QM_NIO_INTERFACE_RULE_H */
