// A stand-in for the release and recording lookup services on loopback HTTP:
// it records every request and answers with what the test gives it. The
// test build of the audio module reaches it through the environment from
// `env()`.
import http from "node:http";

export async function startLookupStandIn() {
  const received = [];
  const answers = new Map();
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const url = new URL(request.url, "http://stand-in");
      received.push({
        method: request.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: request.headers,
        body: Buffer.concat(chunks).toString(),
      });
      const answer = answers.get(url.pathname) ?? { status: 404, body: {} };
      response.writeHead(answer.status, { "content-type": "application/json" });
      response.end(JSON.stringify(answer.body));
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    env: () => ({ NORVO_TEST_MUSICBRAINZ_ORIGIN: origin, NORVO_TEST_ACOUSTID_ORIGIN: origin }),
    /** Every request to `path` answers with this status and JSON body. */
    answer(path, body, status = 200) {
      answers.set(path, { status, body });
    },
    /** The requests received so far for `path`, oldest first. */
    requests: (path) => received.filter((request) => request.path === path),
    stop: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
