/*
 * The rule for host texts (a device's address as the exports take it), in
 * numbers: the library's checks are built on these values, and the Python
 * package generates its copy of the rule from the #define lines when it is
 * built, so keep each of them on one line in the form
 * "#define QM_HOST_TEXT_NAME value". Plain C, so that any tool can include it.
 *
 * A host text has 1 to QM_HOST_TEXT_MAX_LENGTH characters, each one of
 * QM_HOST_TEXT_CHARACTERS. A text made only of digits and dots is an address:
 * QM_HOST_TEXT_DOTTED_PARTS decimal parts joined by dots, each 0 to
 * QM_HOST_TEXT_PART_MAX, none with a leading zero; any other text of digits
 * and dots names nothing. A text with a letter is a name for the system's
 * lookup (no part of it that is all digits may start with a zero either).
 */
#ifndef QM_NIO_HOST_TEXT_RULE_H
#define QM_NIO_HOST_TEXT_RULE_H

#define QM_HOST_TEXT_MAX_LENGTH 16
#define QM_HOST_TEXT_CHARACTERS "0123456789ABCDEF."
#define QM_HOST_TEXT_DOTTED_PARTS 4
#define QM_HOST_TEXT_PART_MAX 255

#endif /* QM_NIO_HOST_TEXT_RULE_H */
