// The stage page: the current take and timecode, record and stop, and the take log with its
// notes, description, select and marks, kept current over the event stream. Every text from the
// program is put in as text (textContent, value), never as markup.
'use strict';

const TOKEN_KEY = 'veskcapture.token';
const $ = (id) => document.getElementById(id);
let token = localStorage.getItem(TOKEN_KEY) || '';
let socket = null;
let retryMs = 500;
let selectOptions = ['--'];
const rows = new Map(); // remote id -> list item

function show(view) {
  $('login').hidden = view !== 'login';
  $('stage').hidden = view !== 'stage';
}

function status(text) {
  $('status').textContent = text || '';
}

async function api(method, path, body) {
  const init = { method, headers: { Authorization: 'Bearer ' + token } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await fetch('/api/v1/' + path, init);
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  if (response.status === 401) {
    logout('The access token was not accepted.');
    throw new Error('unauthorized');
  }
  if (!response.ok) {
    const error = new Error(data.error || ('HTTP ' + response.status));
    error.status = response.status;
    throw error;
  }
  return data;
}

function showState(state) {
  $('take-name').textContent = state.takeName || '';
  $('shot').textContent = state.shot ? 'Shot ' + state.shot : '';
  if (Array.isArray(state.selectOptions) && state.selectOptions.length)
    selectOptions = state.selectOptions;
  showRecording(!!state.recording);
  showTimecode(state);
}

function showRecording(recording) {
  const indicator = $('rec-state');
  indicator.textContent = recording ? 'RECORDING' : 'STOPPED';
  indicator.classList.toggle('on', recording);
  $('record').disabled = recording;
  $('stop').disabled = !recording;
}

function showTimecode(state) {
  const a = state.timecodeA || {};
  $('timecode').textContent = a.valid && a.timecode ? a.timecode : '--:--:--:--';
  showTimecodeState(a.state);
}

// Decoded timecode has a health; the computer clock and devices report "off": then only the
// source's name is shown.
function showTimecodeState(state) {
  $('timecode-state').textContent = state && state !== 'off' ? 'Timecode A: ' + state : 'Timecode A';
}

function fillSelect(select, value) {
  const options = selectOptions.includes(value) ? selectOptions : selectOptions.concat([value]);
  select.replaceChildren();
  for (const option of options) {
    const element = document.createElement('option');
    element.value = option;
    element.textContent = option;
    select.append(element);
  }
  select.value = value;
}

// Sets a field unless the user is typing in it: their edit is not taken from under them.
function setField(element, value) {
  if (document.activeElement !== element && element.value !== value)
    element.value = value;
}

function renderTake(take) {
  let item = rows.get(take.id);
  if (!item) {
    item = $('take-template').content.firstElementChild.cloneNode(true);
    item.dataset.id = String(take.id);
    const edit = (field, element) => {
      element.addEventListener('change', async () => {
        try {
          const updated = await api('PATCH', 'takes/' + take.id, { [field]: element.value });
          renderTake(updated);
          status('');
        } catch (error) {
          if (error.message !== 'unauthorized') status('Not saved: ' + error.message);
        }
      });
    };
    edit('notes', item.querySelector('.notes'));
    edit('description', item.querySelector('.description'));
    edit('select', item.querySelector('.select'));
    rows.set(take.id, item);
    // Newest first.
    $('takes').prepend(item);
  }
  item.querySelector('.name').textContent = take.takeName;
  item.querySelector('.times').textContent = (take.start || '') + (take.end ? ' – ' + take.end : '');
  setField(item.querySelector('.notes'), take.notes || '');
  setField(item.querySelector('.description'), take.description || '');
  const select = item.querySelector('.select');
  if (document.activeElement !== select) fillSelect(select, take.select || '--');
  const marks = item.querySelector('.marks');
  marks.replaceChildren();
  for (const mark of take.marks || []) {
    const li = document.createElement('li');
    li.textContent = mark.timecode + ' ' + mark.name;
    marks.append(li);
  }
}

async function loadTakes() {
  let since = 0;
  for (;;) {
    const page = await api('GET', 'takes?limit=500&since=' + since);
    for (const take of page.takes) {
      renderTake(take);
      since = take.id;
    }
    if (!page.more) break;
  }
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  socket = new WebSocket(scheme + location.host + '/api/v1/events');
  socket.addEventListener('open', () => socket.send(JSON.stringify({ token })));
  socket.addEventListener('message', (message) => {
    let event;
    try { event = JSON.parse(message.data); } catch (e) { return; }
    switch (event.event) {
      case 'hello':
        retryMs = 500;
        $('connection').textContent = 'Live';
        showState(event.state || {});
        loadTakes().catch((error) => status(error.message));
        break;
      case 'record':
        showRecording(true);
        refreshState();
        break;
      case 'stop':
        showRecording(false);
        refreshState();
        break;
      case 'takeAdded':
      case 'takeChanged':
        renderTake(event.take);
        break;
      case 'timecode':
        showTimecode(event);
        break;
      case 'timecodeHealth':
        if (event.source === 'A') showTimecodeState(event.state);
        break;
    }
  });
  socket.addEventListener('close', (event) => {
    $('connection').textContent = 'Offline: reconnecting';
    socket = null;
    if (event.code === 4401) { logout('The access token was not accepted.'); return; }
    if (!token) return;
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 10000);
  });
}

async function refreshState() {
  try { showState(await api('GET', 'state')); } catch (error) { /* the stream says more */ }
}

async function action(path, body) {
  try {
    showState(await api('POST', path, body));
    status('');
  } catch (error) {
    if (error.message !== 'unauthorized') status(error.message);
  }
}

function askStop() {
  return new Promise((resolve) => {
    const overlay = $('confirm');
    overlay.hidden = false;
    $('confirm-yes').focus();
    const done = (answer) => {
      overlay.hidden = true;
      $('confirm-yes').onclick = null;
      $('confirm-no').onclick = null;
      resolve(answer);
    };
    $('confirm-yes').onclick = () => done(true);
    $('confirm-no').onclick = () => done(false);
  });
}

function login(newToken) {
  token = newToken;
  localStorage.setItem(TOKEN_KEY, token);
  show('stage');
  connect();
}

function logout(message) {
  token = '';
  localStorage.removeItem(TOKEN_KEY);
  if (socket) socket.close();
  rows.clear();
  $('takes').replaceChildren();
  $('login-error').textContent = message || '';
  show('login');
}

document.addEventListener('DOMContentLoaded', () => {
  $('login-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    token = $('token').value.trim();
    try {
      await api('GET', 'state');
      $('token').value = '';
      $('login-error').textContent = '';
      login(token);
    } catch (error) {
      if (error.message !== 'unauthorized') $('login-error').textContent = error.message;
    }
  });
  $('record').addEventListener('click', () => action('record'));
  $('stop').addEventListener('click', async () => { if (await askStop()) action('stop'); });
  $('mark').addEventListener('click', () => action('mark', { name: $('mark-name').value }));
  $('logout').addEventListener('click', () => logout(''));
  if (token) login(token); else show('login');
});
