/* Modbus TCP load for bench/modbus_face.py, libmodbus alone:
 *
 *   modbus_load serve PORT
 *       a bare libmodbus server on 127.0.0.1:PORT answering every read from a
 *       static mapping: the floor the gateway's Modbus face is measured against
 *       (one thread, select over every connection, as libmodbus serves many
 *       clients);
 *   modbus_load load HOST PORT UNIT CLIENTS SECONDS RATE_HZ
 *       CLIENTS threads, each with a connection of its own, reading 8 input
 *       registers from address 0 (function 04) of UNIT for SECONDS, as fast as
 *       answers come (RATE_HZ 0) or RATE_HZ times a second each; prints one
 *       line: requests, errors, requests per second, p50, p99 and max latency
 *       in microseconds.
 *
 * Bounded: every loop ends after SECONDS, at most 2 million samples a thread. */
#include <errno.h>
#include <modbus/modbus.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kMostSamples = 2000000, kMostClients = 64 };

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int Serve(int port) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* mapping = modbus_mapping_new(0, 0, 0, 64);
    if (!ctx || !mapping) return 1;
    for (int i = 0; i < 64; ++i) mapping->tab_input_registers[i] = (uint16_t)(i + 1);
    const int server = modbus_tcp_listen(ctx, 128);
    if (server < 0) {
        fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int highest = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = all;
        if (select(highest + 1, &ready, NULL, NULL, NULL) < 0) return 1;
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == server) {
                const int client = accept(server, NULL, NULL);
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &all);
                    if (client > highest) highest = client;
                } else if (client >= 0) {
                    close(client);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int size = modbus_receive(ctx, query);
            if (size > 0) {
                modbus_reply(ctx, query, size, mapping);
            } else if (size < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}

struct Client {
    const char* host;
    int port, unit;
    double seconds, rate;
    long requests, errors, samples;
    double* latencies;
};

static void* Load(void* arg) {
    struct Client* c = arg;
    modbus_t* ctx = modbus_new_tcp(c->host, c->port);
    modbus_set_slave(ctx, c->unit);
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) != 0) {
        c->errors = -1;
        modbus_free(ctx);
        return NULL;
    }
    uint16_t registers[8];
    const double end = Now() + c->seconds;
    double next = Now();
    while (Now() < end) {
        if (c->rate > 0) {
            const double wait = next - Now();
            if (wait > 0) usleep((useconds_t)(wait * 1e6));
            next += 1.0 / c->rate;
        }
        const double begun = Now();
        if (modbus_read_input_registers(ctx, 0, 8, registers) != 8) ++c->errors;
        if (c->samples < kMostSamples) c->latencies[c->samples++] = Now() - begun;
        ++c->requests;
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return NULL;
}

static int Compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "serve") == 0) return Serve(atoi(argv[2]));
    if (argc != 8 || strcmp(argv[1], "load") != 0) {
        fprintf(stderr, "usage: %s serve PORT | load HOST PORT UNIT CLIENTS SECONDS RATE_HZ\n",
                argv[0]);
        return 2;
    }
    const int clients = atoi(argv[5]);
    const double seconds = atof(argv[6]);
    if (clients < 1 || clients > kMostClients || seconds <= 0 || seconds > 600) return 2;
    struct Client c[kMostClients];
    pthread_t threads[kMostClients];
    const double begun = Now();
    for (int i = 0; i < clients; ++i) {
        c[i] = (struct Client){argv[2],
                               atoi(argv[3]),
                               atoi(argv[4]),
                               seconds,
                               atof(argv[7]),
                               0,
                               0,
                               0,
                               malloc(sizeof(double) * kMostSamples)};
        pthread_create(&threads[i], NULL, Load, &c[i]);
    }
    long requests = 0, errors = 0, samples = 0;
    for (int i = 0; i < clients; ++i) {
        pthread_join(threads[i], NULL);
        requests += c[i].requests;
        errors += c[i].errors;
        samples += c[i].samples;
    }
    const double elapsed = Now() - begun;
    double* all = malloc(sizeof(double) * (size_t)(samples > 0 ? samples : 1));
    long k = 0;
    for (int i = 0; i < clients; ++i) {
        memcpy(all + k, c[i].latencies, sizeof(double) * (size_t)c[i].samples);
        k += c[i].samples;
        free(c[i].latencies);
    }
    qsort(all, (size_t)samples, sizeof(double), Compare);
    const double p50 = samples ? all[samples / 2] : 0, p99 = samples ? all[samples * 99 / 100] : 0;
    const double most = samples ? all[samples - 1] : 0;
    printf("requests %ld errors %ld rps %.0f p50_us %.0f p99_us %.0f max_us %.0f\n", requests,
           errors, requests / elapsed, p50 * 1e6, p99 * 1e6, most * 1e6);
    free(all);
    return errors == 0 && requests > 0 ? 0 : 1;
}
