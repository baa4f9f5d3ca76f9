// The page's service worker, where the page is served from a host (a page
// opened from disk needs none): it keeps the page's files, so that the
// page opens again without a network, at the machine.  Cache first; a new
// build (another @BUILD@) replaces the files kept.
'use strict';
const CACHE = 'tapefab-@BUILD@';
const FILES = ['./', 'index.html', 'style.css', 'tapefab-worker.js', 'tapefab.js', 'page.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.match(event.request, { ignoreSearch: true })
    .then((hit) => hit || fetch(event.request)));
});
