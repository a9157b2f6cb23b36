// A broker written with aedes, not mosquitto: the smallest server the
// library allows, with its in-memory store (so a restart loses every
// retained message, as a broker without persistence does).
//
//   QM_AEDES_DIR=DIR node aedes_broker.mjs ADDRESS PORT
//
// DIR holds node_modules/aedes (npm install aedes --prefix DIR). Prints
// "listening on ADDRESS:PORT" once it takes connections, a line per client
// that comes and goes, and ends cleanly on SIGTERM.
import { createRequire } from "node:module";
import net from "node:net";
import { pathToFileURL } from "node:url";

const [address, portText] = process.argv.slice(2);
// aedes is an ES module: find it through the folder's node_modules, then
// import it by its file.
const entry = createRequire(`${process.env.QM_AEDES_DIR}/`).resolve("aedes");
const { Aedes } = await import(pathToFileURL(entry).href);

const broker = await Aedes.createBroker();
broker.on("client", (client) => console.log(`client ${client.id} connected`));
broker.on("clientDisconnect", (client) => console.log(`client ${client.id} disconnected`));
broker.on("clientError", (client, error) => console.log(`client ${client.id} error: ${error.message}`));

const server = net.createServer(broker.handle);
server.on("error", (error) => {
    console.error(`cannot listen on ${address}:${portText}: ${error.message}`);
    process.exit(1);
});
server.listen(Number(portText), address, () => console.log(`listening on ${address}:${portText}`));

process.on("SIGTERM", () => {
    server.close();
    broker.close(() => process.exit(0));
    // Connections that do not close in time end with the process.
    setTimeout(() => process.exit(0), 2000).unref();
});
