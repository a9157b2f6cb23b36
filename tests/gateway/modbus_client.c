/* A Modbus TCP client made of libmodbus alone, for the gateway's bench
 * tests: one request, its answer on standard output.
 *
 *   qm-modbus-client HOST PORT UNIT FUNCTION ADDRESS COUNT [VALUE...]
 *
 * FUNCTION is the function code in decimal (1, 2, 3, 4, 5, 6, 15, 16).
 * Reads print the values, one line, separated by blanks; writes print "ok".
 * An exception answer prints "exception NN" (hexadecimal code) and exits 3;
 * another failure prints libmodbus's message and exits 1; a usage error
 * exits 2. */
#include <errno.h>
#include <modbus/modbus.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(void) {
    if (errno > MODBUS_ENOBASE && errno < MODBUS_ENOBASE + 0x20) {
        printf("exception %02X\n", errno - MODBUS_ENOBASE);
        return 3;
    }
    printf("error %s\n", modbus_strerror(errno));
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: %s HOST PORT UNIT FUNCTION ADDRESS COUNT [VALUE...]\n", argv[0]);
        return 2;
    }
    const int port = atoi(argv[2]), unit = atoi(argv[3]), function = atoi(argv[4]);
    const int address = atoi(argv[5]), count = atoi(argv[6]);
    const int values = argc - 7;
    if (count < 1 || count > 2000) return 2;
    modbus_t* ctx = modbus_new_tcp(argv[1], port);
    if (!ctx) return 1;
    modbus_set_slave(ctx, unit);
    modbus_set_response_timeout(ctx, 5, 0);
    if (modbus_connect(ctx) != 0) {
        printf("error %s\n", modbus_strerror(errno));
        modbus_free(ctx);
        return 1;
    }
    uint16_t registers[2000];
    uint8_t bits[2000];
    for (int i = 0; i < values && i < 2000; ++i) {
        registers[i] = (uint16_t)strtol(argv[7 + i], NULL, 0);
        bits[i] = (uint8_t)(registers[i] != 0);
    }
    int rc = -1, status = 0;
    switch (function) {
        case 1: rc = modbus_read_bits(ctx, address, count, bits); break;
        case 2: rc = modbus_read_input_bits(ctx, address, count, bits); break;
        case 3: rc = modbus_read_registers(ctx, address, count, registers); break;
        case 4: rc = modbus_read_input_registers(ctx, address, count, registers); break;
        case 5: rc = modbus_write_bit(ctx, address, values > 0 ? bits[0] : 0); break;
        case 6: rc = modbus_write_register(ctx, address, values > 0 ? registers[0] : 0); break;
        case 15: rc = modbus_write_bits(ctx, address, count, bits); break;
        case 16: rc = modbus_write_registers(ctx, address, count, registers); break;
        default: status = 2;
    }
    if (status == 0 && rc < 0) {
        status = fail();
    } else if (status == 0 && function <= 4) {
        for (int i = 0; i < count; ++i)
            printf(i ? " %u" : "%u", function <= 2 ? (unsigned)bits[i] : (unsigned)registers[i]);
        printf("\n");
    } else if (status == 0) {
        printf("ok\n");
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return status;
}
