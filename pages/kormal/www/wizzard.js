'use strict';

// The wizard in the main window: one instance of `Wizzard`, created when this script loads, whose
// methods the page fragments call from their event attributes. It keeps the user's values, puts
// one fragment at a time into the body, fills and checks each page, and reaches the program only
// through the page bridge.

const { invoke, appWindow, shell } = hostBridge;

// Page n is fetched from PAGES[n], relative to this shell page.
const PAGES = [
  null,
  'home.html',
  'agreement.html',
  'host.html',
  'choises.html',
  'variables.html',
  'installation.html',
  'complete.html',
  'manuel/choises.html',
  'manuel/variables.html',
  'manuel/installation.html',
];

// The header blocks that the installation sends, and the finished form that takes their place
// when their phase has ended. The log is searched for them character for character.
const phaseBlock = (word) =>
  '<hr></hr><div class="hbox"><div>' +
  word +
  '</div><div class="install-spinner padding-left-10"><div style="font-size:4px;" class="spinner"></div></div></div><hr></hr>';
const phaseDone = (word) =>
  '<hr></hr>' + word + '<span class="tn-icon tn-navigate_check icon-tick padding-left-10"></span><hr></hr>';

const nonEmpty = (text) => typeof text === 'string' && text.length > 0;
const box = (element) => (element && element.checked ? 1 : 0);

// Rows and blocks are shown and hidden by the class `hidden`, buttons by the attribute.
function showRow(element, shown) {
  if (element) element.classList.toggle('hidden', !shown);
}

// The default action of events that would take the window away from the wizard or offer what a
// browser offers; the same function objects every time, so that registering again adds nothing.
function noMenu(event) {
  event.preventDefault();
}
function noReload(event) {
  if (event.key === 'F5' || (event.ctrlKey && event.key === 'r')) event.preventDefault();
}
function noDrop(event) {
  event.preventDefault();
}
// A link that names no other window would load its target into this one: it loads nothing.
// Its own click handler still runs; links that ask for a new window go to the shell.
function noLeaving(event) {
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link) return;
  const target = link.getAttribute('target');
  if (!target || target === '_self' || target === '_top' || target === '_parent')
    event.preventDefault();
}

class Wizzard {
  constructor() {
    // Counts the pages shown: an answer that arrives for a page the user has left finds another
    // number here and changes nothing.
    this.visits = 0;
    this.page = 0;
    this.libraryChanged = this.libraryChanged.bind(this);

    document.addEventListener('dragover', noDrop);
    document.addEventListener('drop', noDrop);
    document.addEventListener('click', noLeaving);

    const parameters = {
      KORMAL_IFS: '',
      KORMAL_LIBL: '',
      RAVELINT_LIBL: 'RAVELINT',
      KORMAL_SERVER_ID: '',
      KORMAL_SERVER_PORT: 5250,
      KORMAL_CREATE_SERVER: 0,
      KORMAL_INSTALL: 1,
      KORMAL_INSTALL_DEMO: 0,
      KORMAL_UPDATE_TESSIVANE: 1,
      TESSIVANE_SERVER_ID: '',
      host: '',
      userId: '',
      password: '',
    };
    const options = {
      licenceAgree: false,
      complete: false,
      version: '',
      port: '',
      showLog: false,
    };
    const start = (version) => {
      options.version = version;
      const n = version.slice(version.lastIndexOf('.') + 1);
      parameters.KORMAL_IFS = '/brenmoor/korm' + n;
      parameters.KORMAL_LIBL = 'KORM' + n;
      parameters.KORMAL_SERVER_ID = 'KORM' + n;
      this.parameters = parameters;
      this.options = options;
      return this.run();
    };
    invoke('get_version').then(
      (version) => start(String(version)),
      // Without a version the wizard still starts, on the defaults of an empty one.
      (error) => start('').then((visit) => this.showError(error, visit)),
    );
  }

  run() {
    return this.getPage(1);
  }

  // Shows page n. Resolves with the page's visit number once its fragment is in place, without
  // waiting for its setupStep; resolves with null when another page was asked for meanwhile.
  async getPage(n) {
    const visit = ++this.visits;
    if (!(await this.loadElement(PAGES[n], visit))) return null;
    this.page = n;
    this.setupStep(n);
    return visit;
  }

  // Fetches a fragment and makes it the whole body. Scripts in it do not run. A fragment that
  // arrives after a later page was asked for is dropped.
  async loadElement(name, visit = this.visits) {
    const response = await fetch(name);
    const text = await response.text();
    if (visit !== this.visits) return false;
    document.body.innerHTML = text;
    return true;
  }

  el(name) {
    return document.getElementById(name) || document.getElementsByName(name)[0] || null;
  }

  setForward(flag) {
    const next = this.el('button-next');
    if (!next) return;
    if (flag) next.removeAttribute('disabled');
    else next.setAttribute('disabled', '');
  }

  async setupStep(n) {
    const visit = this.visits;
    const label = this.el('version-label');
    if (label) label.textContent = 'Version: ' + this.options.version;
    const flag = await this.setupPage(n, visit);
    if (visit !== this.visits) return;
    this.setForward(flag);
    document.addEventListener('contextmenu', noMenu);
    document.body.addEventListener('keydown', noReload);
  }

  // The page's own part of setupStep; gives the forward button's flag.
  async setupPage(n, visit) {
    const p = this.parameters;
    switch (n) {
      case 1:
        return true;
      case 2: {
        const agree = this.el('licenceAgree');
        agree.checked = this.options.licenceAgree;
        agree.focus();
        return this.options.licenceAgree;
      }
      case 3:
        this.el('host').value = p.host;
        this.el('userid').value = p.userId;
        this.el('password').value = p.password;
        this.el('host').focus();
        return nonEmpty(p.host) && nonEmpty(p.userId) && nonEmpty(p.password);
      case 4:
        return this.setupChoices(visit);
      case 5:
      case 9:
        return this.setupConfirmation();
      case 7:
        return this.setupComplete();
      case 8:
        return this.setupManualChoices();
      default:
        return false;
    }
  }

  async setupChoices(visit) {
    const p = this.parameters;
    const library = this.el('ravelint_libl');
    const server = this.el('tessivane_server_id');
    library.replaceChildren();
    this.tickBoxes();
    let flag = nonEmpty(p.RAVELINT_LIBL);
    if (flag && p.KORMAL_UPDATE_TESSIVANE === 1) flag = nonEmpty(p.TESSIVANE_SERVER_ID);
    const trigger = this.el('trigger-clear');
    if (p.KORMAL_UPDATE_TESSIVANE === 0) {
      server.setAttribute('disabled', '');
      server.value = '';
      showRow(trigger, false);
    } else {
      server.removeAttribute('disabled');
      showRow(trigger, nonEmpty(p.TESSIVANE_SERVER_ID));
    }

    // A rejected list ends the filling here: the page says why, and NEXT stays as the markup has
    // it. BACK and the boxes stay usable.
    let libraries;
    try {
      libraries = await this.get_ravelint_list();
    } catch (error) {
      this.showError(error, visit);
      return false;
    }
    if (visit !== this.visits) return false;
    if (libraries.length === 0) return flag;

    library.removeAttribute('disabled');
    library.focus();
    library.addEventListener('change', this.libraryChanged);
    fillOptions(library, libraries, true);
    library.value = p.RAVELINT_LIBL;

    let servers;
    try {
      // With no library chosen there is nothing to ask the host.
      servers = library.value === '' ? [] : await this.get_servers(library.value);
    } catch (error) {
      this.showError(error, visit);
      return false;
    }
    if (visit !== this.visits) return false;
    fillOptions(server, servers, servers.length > 0);
    server.value = p.TESSIVANE_SERVER_ID;
    if (servers.length === 0) server.setAttribute('disabled', '');
    else server.removeAttribute('disabled');
    this.validateStep(4);
    // The forward button follows the flag computed before the lists arrived.
    return flag;
  }

  // Runs after the library selection's own change attribute.
  async libraryChanged() {
    const visit = this.visits;
    const library = this.el('ravelint_libl');
    const server = this.el('tessivane_server_id');
    if (!library || !server) return;
    this.clearError();
    server.value = '';
    server.dispatchEvent(new Event('change'));
    server.setAttribute('disabled', '');
    server.replaceChildren();
    let servers;
    try {
      servers = await this.get_servers(library.value);
    } catch (error) {
      this.showError(error, visit);
      return;
    }
    if (visit !== this.visits) return;
    fillOptions(server, servers, servers.length > 0);
    server.value = this.parameters.TESSIVANE_SERVER_ID;
    if (servers.length === 0 && this.parameters.KORMAL_UPDATE_TESSIVANE === 0)
      server.setAttribute('disabled', '');
    else server.removeAttribute('disabled');
  }

  tickBoxes() {
    const p = this.parameters;
    for (const name of [
      'kormal_install',
      'kormal_create_server',
      'kormal_install_demo',
      'kormal_update_tessivane',
    ]) {
      const key = name.toUpperCase();
      const element = this.el(name);
      if (element && p[key] !== 0) element.checked = true;
    }
  }

  setupManualChoices() {
    const p = this.parameters;
    this.tickBoxes();
    let flag = nonEmpty(p.RAVELINT_LIBL);
    const library = this.el('ravelint_libl');
    const server = this.el('tessivane_server_id');
    library.value = p.RAVELINT_LIBL;
    server.value = p.TESSIVANE_SERVER_ID;
    if (flag && p.KORMAL_UPDATE_TESSIVANE === 1) flag = nonEmpty(p.TESSIVANE_SERVER_ID);
    if (flag && p.KORMAL_UPDATE_TESSIVANE === 1) {
      library.removeAttribute('disabled');
      server.removeAttribute('disabled');
      library.focus();
      this.validateStep(4);
    }
    return flag;
  }

  setupConfirmation() {
    const p = this.parameters;
    this.el('kormal_ifs').value = p.KORMAL_IFS;
    this.el('kormal_libl').value = p.KORMAL_LIBL;
    this.el('kormal_server_id').value = p.KORMAL_SERVER_ID;
    this.el('kormal_server_port').value = p.KORMAL_SERVER_PORT;
    let flag = p.KORMAL_INSTALL === 1 && nonEmpty(p.KORMAL_IFS) && nonEmpty(p.KORMAL_LIBL);
    if (flag && p.KORMAL_CREATE_SERVER === 1)
      flag = nonEmpty(p.KORMAL_SERVER_ID) && Number(p.KORMAL_SERVER_PORT) !== 0;
    const install = p.KORMAL_INSTALL === 1;
    showRow(this.el('field_kormal_ifs'), install);
    showRow(this.el('field_kormal_libl'), install);
    this.showServerRows();
    for (const id of ['field_kormal_demo', 'field_demo_data', 'field_demo_pgm'])
      showRow(this.el(id), p.KORMAL_INSTALL_DEMO === 1);
    this.el('kormal_ifs').focus();
    return flag;
  }

  // The three rows of the independent server and the row of the embedding.
  showServerRows() {
    const p = this.parameters;
    for (const id of ['field_kormal_create_server', 'field_kormal_server_id', 'field_kormal_server_port'])
      showRow(this.el(id), p.KORMAL_CREATE_SERVER === 1);
    showRow(this.el('field_kormal_update_tessivane'), p.KORMAL_UPDATE_TESSIVANE === 1);
  }

  setupComplete() {
    const p = this.parameters;
    // The links are built from what the user typed: they go in as an attribute and as text.
    const link = (id, block, address) => {
      const anchor = this.el(id);
      anchor.setAttribute('href', address);
      anchor.textContent = address;
      showRow(this.el(block), true);
    };
    if (p.KORMAL_CREATE_SERVER !== 0)
      link('kormal_server_link', 'kormal_server', 'http://' + p.host + ':' + p.KORMAL_SERVER_PORT);
    if (p.KORMAL_UPDATE_TESSIVANE !== 0)
      link('tessivane_server_link', 'tessivane_server', 'http://' + p.host + ':' + this.options.port);
    if (this.options.showLog) this.el('button-prev').removeAttribute('hidden');
    return true;
  }

  async validateStep(n) {
    this.setForward(this.checkPage(n));
    return 1;
  }

  // The page's own part of validateStep; gives the forward button's flag.
  checkPage(n) {
    const p = this.parameters;
    switch (n) {
      case 1:
        return true;
      case 2:
        this.options.licenceAgree = this.el('licenceAgree').checked;
        return this.options.licenceAgree;
      case 3:
        p.host = this.el('host').value;
        p.userId = this.el('userid').value;
        p.password = this.el('password').value;
        return nonEmpty(p.host) && nonEmpty(p.userId) && nonEmpty(p.password);
      case 4:
      case 8:
        return this.checkChoices();
      case 5:
      case 9:
        return this.checkConfirmation();
      case 6:
        if (!this.options.complete) {
          this.el('button-prev').removeAttribute('disabled');
          return false;
        }
        this.el('button-next').removeAttribute('hidden');
        return true;
      case 10:
        return true;
      default:
        return false;
    }
  }

  checkChoices() {
    const p = this.parameters;
    const server = this.el('tessivane_server_id');
    const library = this.el('ravelint_libl');
    p.KORMAL_UPDATE_TESSIVANE = box(this.el('kormal_update_tessivane'));
    p.TESSIVANE_SERVER_ID = server.value;
    p.KORMAL_INSTALL = box(this.el('kormal_install'));
    p.KORMAL_CREATE_SERVER = box(this.el('kormal_create_server'));
    p.KORMAL_INSTALL_DEMO = box(this.el('kormal_install_demo'));
    p.RAVELINT_LIBL = library.value;
    let flag = nonEmpty(p.RAVELINT_LIBL);
    const trigger = this.el('trigger-clear');
    if (p.KORMAL_UPDATE_TESSIVANE === 0) {
      // The id read above stays stored until the next check reads the cleared field.
      server.setAttribute('disabled', '');
      if (server instanceof HTMLSelectElement) server.selectedIndex = -1;
      server.value = '';
      showRow(trigger, false);
    } else {
      server.removeAttribute('disabled');
      showRow(trigger, nonEmpty(p.TESSIVANE_SERVER_ID));
    }
    if (flag && p.KORMAL_UPDATE_TESSIVANE === 1) flag = nonEmpty(p.TESSIVANE_SERVER_ID);
    return flag;
  }

  checkConfirmation() {
    const p = this.parameters;
    p.KORMAL_IFS = this.el('kormal_ifs').value;
    p.KORMAL_LIBL = this.el('kormal_libl').value;
    p.KORMAL_SERVER_ID = this.el('kormal_server_id').value;
    p.KORMAL_SERVER_PORT = this.el('kormal_server_port').value;
    let flag = p.KORMAL_INSTALL === 1 && nonEmpty(p.KORMAL_IFS) && nonEmpty(p.KORMAL_LIBL);
    if (flag && p.KORMAL_CREATE_SERVER === 1) flag = nonEmpty(p.KORMAL_SERVER_ID);
    const install = p.KORMAL_INSTALL === 1;
    showRow(this.el('field_kormal_ifs'), install);
    showRow(this.el('field_kormal_libl'), install);
    if (!install) showRow(this.el('field_kormal_demo'), false);
    this.showServerRows();
    showRow(this.el('field_kormal_demo'), p.KORMAL_INSTALL_DEMO === 1);
    return flag;
  }

  // CONNECT on page 3.
  verify_connection() {
    const { host, userId, password } = this.parameters;
    const visit = this.visits;
    const status = this.el('verify-status');
    const spinner = this.el('verify-status-spinner');
    const error = this.el('verify-error');
    status.textContent = 'Verifying connection';
    showRow(this.el('verify-status-label'), true);
    showRow(spinner, true);
    showRow(status, true);
    if (!error.classList.contains('hidden')) {
      showRow(error, false);
      showRow(this.el('verify-error-label'), false);
    }
    const call = invoke('verify_connection', { host, user: userId, password });
    const next = this.el('button-next');
    const back = this.el('button-prev');
    next.setAttribute('disabled', '');
    back.setAttribute('disabled', '');

    const failed = (message) => {
      status.textContent = 'Error';
      showRow(error, true);
      showRow(this.el('verify-error-label'), true);
      error.textContent = String(message);
    };
    const settle = () => {
      next.removeAttribute('disabled');
      back.removeAttribute('disabled');
      showRow(spinner, false);
    };
    call.then(
      (reply) => {
        // The user has left page 3 meanwhile (MANUAL INSTALL): the answer changes no page.
        if (visit !== this.visits) return;
        settle();
        if (!reply.error) this.getPage(4);
        else failed(reply.message);
      },
      (rejection) => {
        if (visit !== this.visits) return;
        settle();
        failed(rejection);
      },
    );
  }

  // NEXT on page 4.
  get_server_port() {
    const { RAVELINT_LIBL, TESSIVANE_SERVER_ID } = this.parameters;
    if (!nonEmpty(TESSIVANE_SERVER_ID)) return this.getPage(5);
    const visit = this.visits;
    this.clearError();
    return invoke('check_server_exists', { ravelint: RAVELINT_LIBL, serverid: TESSIVANE_SERVER_ID }).then(
      (port) => {
        this.options.port = port;
        return this.getPage(5);
      },
      (error) => this.showError(error, visit),
    );
  }

  clearSelector(name) {
    const element = this.el(name);
    if (!element) return;
    element.selectedIndex = -1;
    element.value = null;
    if (element.onchange) element.onchange(new Event('change'));
  }

  onFocus(name) {
    const element = this.el(name);
    if (!element) return;
    element.setAttribute('oldName', element.className);
    element.className = element.className + ' field-input-focused';
  }

  onBlur(name) {
    const element = this.el(name);
    if (!element) return;
    const old = element.getAttribute('oldName');
    if (old !== null) element.className = old;
    element.removeAttribute('oldName');
  }

  open_md() {
    invoke('open_md', {}).catch(() => {});
  }

  openlog() {
    invoke('open_file', {}).catch(() => {});
  }

  onClose() {
    invoke('close');
  }

  get_ravelint_list() {
    return invoke('get_ravelint_list', {});
  }

  get_servers(library) {
    return invoke('get_ravelint_servers', { serverid: library });
  }

  // A rejected call's text, in an error line at the end of the page's first block. Only when
  // the page that made the call is still shown.
  showError(text, visit = this.visits) {
    if (visit !== this.visits) return;
    let line = document.getElementById('page-error');
    if (!line) {
      line = document.createElement('div');
      line.id = 'page-error';
      line.className = 'field error';
      (document.querySelector('.content') || document.body).append(line);
    }
    line.textContent = String(text);
  }

  clearError() {
    const line = document.getElementById('page-error');
    if (line) line.remove();
  }

  // The install log. --------------------------------------------------------------------------

  // The parameters that a run sends: everything but the log-in.
  runArgs() {
    const { host, userId, password, ...args } = this.parameters;
    return args;
  }

  // INSTALL on page 5.
  async onInstall() {
    const visit = await this.getPage(6);
    if (visit === null) return;
    const args = this.runArgs();
    const status = this.el('install-status');
    status.textContent = 'Uploading files';
    const listening = {
      status: appWindow.listen('install-status', async (event) => {
        await this.updatestatus(event.payload);
      }),
      start: appWindow.listen('install-start', () => {
        status.textContent = 'Installing on the IBM i';
      }),
      prepare: appWindow.listen('install-prepare-end', () => this.finishPhase('Preparing')),
      command: appWindow.listen('install-command-end', () => this.finishPhase('Installing')),
    };
    const endListening = async () => {
      for (const registration of [listening.start, listening.status, listening.prepare, listening.command])
        (await registration)();
    };
    invoke('install', { product: 'kormal', args }).then(
      async (installation) => {
        status.textContent = 'Complete';
        await endListening();
        this.options.complete = true;
        this.options.showLog = installation.downloaded;
        this.log = '';
        if (visit === this.visits) this.validateStep(6);
      },
      async () => {
        // The reasons are in the log already: the program sends them before its answer.
        status.textContent = 'Error';
        this.options.complete = false;
        await endListening();
        this.log = '';
        if (visit === this.visits) this.validateStep(6);
      },
    );
  }

  // VIEW COMMANDS on page 9.
  async onManuelInstall() {
    const visit = await this.getPage(10);
    if (visit === null) return;
    const args = this.runArgs();
    const listening = appWindow.listen('install-status', (event) => this.updatestatus(event.payload));
    invoke('install_manuel', { args }).then(
      async () => {
        (await listening)();
        this.log = '';
        if (visit === this.visits) this.validateStep(10);
      },
      async (error) => {
        (await listening)();
        this.log = '';
        this.showError(error, visit);
      },
    );
  }

  // One progress record into the log.
  async updatestatus(payload) {
    const message = String(payload.message);
    const before = this.log === undefined ? '' : this.log;
    if (payload.replace === true) {
      // The last non-empty line gives way to the message; empty lines vanish from the whole log.
      const pieces = before.split('\n').filter((piece) => piece !== '');
      pieces.pop();
      pieces.push(message);
      this.log = pieces.join('\n');
      this.showLog();
      return;
    }
    let added = message;
    if (payload.error === true) {
      added = message.endsWith('\n')
        ? '<span class="error">' + message.slice(0, -1) + '</span>\n'
        : '<span class="error">' + message + '</span>';
    }
    this.log = before + added;
    this.showAdded(before, added);
  }

  // The end of a phase: its block turns into its finished form.
  finishPhase(word) {
    const log = this.log === undefined ? '' : this.log;
    const block = phaseBlock(word);
    const at = log.indexOf(block);
    this.log = at < 0 ? log : log.slice(0, at) + phaseDone(word) + log.slice(at + block.length);
    const listbox = this.el('listbox');
    if (!listbox) return;
    // Rendering a long log whole takes seconds: the block's own nodes are swapped instead.
    const view = this.logView;
    if (view && view.shows(listbox, log)) {
      if (at < 0) return view.soon();
      if (view.swap(at, block, phaseDone(word), this.log)) return;
    }
    this.showLog();
  }

  // The log box shows what "<pre>" + log + "</pre>" shows. Parsing that whole for every record
  // made a long log cost the square of its length and froze the window: a record that only adds
  // to the log is parsed alone and appended (see LogView), and the whole is parsed again only
  // where earlier text changes in a way that LogView cannot follow, or where the box does not
  // show the log as it stood before the record.
  showAdded(before, added) {
    const listbox = this.el('listbox');
    if (!listbox) return;
    if (!this.logView || !this.logView.append(listbox, before, added, this.log)) this.showLog();
  }

  showLog() {
    const listbox = this.el('listbox');
    if (!listbox) return;
    if (!this.logView || this.logView.listbox !== listbox) this.logView = new LogView(listbox);
    // The records are the program's own HTML; it escapes whatever the host wrote into them.
    this.logView.render(this.log);
  }

  // Links of the manual instruction page.
  open_file(path) {
    shell.open(path).catch(() => {});
  }
}

// The end mark that LogView parses behind new text: where the parser puts it tells whether the
// text left a tag, comment or element open.
const LOG_END = 'kormal-log-end';
const LOG_END_MARK = '<' + LOG_END + '></' + LOG_END + '>';
const PHASE_BLOCKS = ['Preparing', 'Installing'].map(phaseBlock);

// How long the log may keep a frame busy laying out new text, in milliseconds, and the bounds of
// the characters appended in one frame.
const LOG_FRAME_MS = 100;
const LOG_BUDGET_MIN = 4096;
const LOG_BUDGET_MAX = 256 << 10;
// The characters of one block of the log (see LogView).
const LOG_BLOCK = 32 << 10;

// The log box of one page: a pre that shows the log. Text parsed alone in the pre's context and
// appended gives the nodes that parsing it behind the shown log would give, when the shown log is
// not empty (the parser drops a line feed right after "<pre>") and ends outside every tag,
// comment, character reference and open element, and the new text does not close the pre
// itself; the end mark tells after each step.
// Layout: the web view lays out text appended to one long run of lines again with all the lines
// before it (measured: the cost of an append grew with the log), so new text goes into blocks
// (div) of some LOG_BLOCK characters each, and a block is laid out alone. A block starts only
// where the log ends in a line feed outside every element: a line feed at the end of a block
// makes no empty line, so the lines and everything in them stand where one pre puts them.
// Laying out new text then takes time in proportion to it, but while output pours in, more
// arrives in one frame than a frame can lay out: what comes beyond a frame's budget waits, in
// order, for the next frames, so that the window answers in between. The budget follows the
// time that the last frame's layout took. The box is scrolled to its end once a frame: reading
// its height after every record would lay out each time.
class LogView {
  constructor(listbox) {
    this.listbox = listbox;
    this.budget = 64 << 10;
    this.frame = false;
  }

  // Shows `log` whole, at once.
  render(log) {
    const listbox = this.listbox;
    listbox.innerHTML = '<pre>' + log + LOG_END_MARK + '</pre>';
    const pre = listbox.firstChild;
    const open = listbox.childNodes.length !== 1 || !takeEndMark(pre.lastChild) || !endsClosed(log);
    // The mark was taken into something that the log left open: parsed again without it.
    if (open) listbox.innerHTML = '<pre>' + log + '</pre>';
    this.pre = listbox.firstChild;
    // Where new text goes, how much it holds, and whether what is shown ends a line.
    this.container = this.pre;
    this.held = log.length;
    this.lineEnd = log.endsWith('\n');
    // The log once everything waiting is shown.
    this.log = log;
    this.appendable = !open && log !== '';
    // Records waiting for a frame, from `next` on, and what has been appended in this frame.
    this.waiting = [];
    this.next = 0;
    this.spent = 0;
    // The first of each phase block in the log that came as a record of its own: its offset in
    // the log, and its first and last node once it is shown.
    this.blocks = new Map();
    this.soon();
  }

  // Whether this is the view of `listbox` and it shows `log`.
  shows(listbox, log) {
    return listbox === this.listbox && this.pre.parentNode === listbox && log === this.log;
  }

  // Appends `added` when the box shows `before` and `added` can be parsed alone; gives whether it
  // did (or will, in a later frame). `log` is before + added.
  append(listbox, before, added, log) {
    if (!this.appendable || !this.shows(listbox, before) || /<\/pre/i.test(added)) return false;
    const record = { text: added, block: null };
    // The log is searched for a phase block twice in a run.
    if (PHASE_BLOCKS.includes(added) && !this.blocks.has(added) && before.indexOf(added) < 0) {
      record.block = { at: before.length, record, first: null, last: null };
      this.blocks.set(added, record.block);
    }
    this.log = log;
    if (this.next === this.waiting.length && this.spent < this.budget) this.show([record]);
    else this.waiting.push(record);
    this.soon();
    return true;
  }

  // Appends the records' text; a phase block comes alone. What the end mark shows to be open
  // is shown by rendering the whole log.
  show(records) {
    const text = records.length === 1 ? records[0].text : records.map((r) => r.text).join('');
    if (this.lineEnd && this.held >= LOG_BLOCK) {
      this.container = this.pre.appendChild(document.createElement('div'));
      this.held = 0;
    }
    const container = this.container;
    const last = container.lastChild;
    // Parsed as innerHTML parses: scripts in it do not run.
    container.insertAdjacentHTML('beforeend', text + LOG_END_MARK);
    if (!takeEndMark(container.lastChild) || !endsClosed(text)) {
      this.render(this.log);
      return false;
    }
    this.spent += text.length;
    this.held += text.length;
    this.lineEnd = text.endsWith('\n');
    const block = records[0].block;
    if (block) {
      block.first = last ? last.nextSibling : container.firstChild;
      block.last = container.lastChild;
    }
    return true;
  }

  // Replaces the text `block` at `at` in the log by `done` (both whole tags and elements),
  // giving the log `log`, when the block came as a record of its own; gives whether it did.
  swap(at, block, done, log) {
    const nodes = this.blocks.get(block);
    if (!nodes || nodes.at !== at) return false;
    if (nodes.first === null) {
      nodes.record.text = done;
      nodes.record.block = null;
    } else {
      nodes.first.insertAdjacentHTML('beforebegin', done + LOG_END_MARK);
      if (!takeEndMark(nodes.first.previousSibling) || !endsClosed(done)) return false;
      const range = document.createRange();
      range.setStartBefore(nodes.first);
      range.setEndAfter(nodes.last);
      range.deleteContents();
    }
    this.blocks.delete(block);
    for (const other of this.blocks.values())
      if (other.at > at) other.at += done.length - block.length;
    this.log = log;
    this.soon();
    return true;
  }

  soon() {
    if (this.frame) return;
    this.frame = true;
    requestAnimationFrame(() => {
      this.frame = false;
      this.flush();
    });
  }

  // The waiting records that go in at once: within the budget, a phase block alone, and ending
  // where a full block may end, so that the next block can start.
  batch() {
    const waiting = this.waiting;
    let end = this.next + 1;
    let size = waiting[this.next].text.length;
    const held = this.lineEnd && this.held >= LOG_BLOCK ? 0 : this.held;
    const full = () => held + size >= LOG_BLOCK && waiting[end - 1].text.endsWith('\n');
    if (!waiting[this.next].block) {
      while (end < waiting.length && !waiting[end].block && this.spent + size < this.budget) {
        if (full()) break;
        size += waiting[end++].text.length;
      }
    }
    return waiting.slice(this.next, end);
  }

  // Once a frame: the waiting records within the budget, then the scroll to the end.
  flush() {
    if (!this.listbox.isConnected || this.pre.parentNode !== this.listbox) return;
    const started = performance.now();
    const appended = this.spent;
    this.spent = 0;
    while (this.next < this.waiting.length && this.spent < this.budget) {
      const records = this.batch();
      this.next += records.length;
      if (!this.show(records)) return;
    }
    if (this.next === this.waiting.length) {
      this.waiting = [];
      this.next = 0;
    } else {
      this.soon();
    }
    // Reading the height lays out what was appended since the last frame.
    this.listbox.scrollTop = this.listbox.scrollHeight;
    const laidOut = appended + this.spent;
    const took = performance.now() - started;
    if (laidOut >= this.budget || took > LOG_FRAME_MS) {
      // Text that lays out fast may be followed by text that does not: the budget at most
      // doubles from one frame to the next.
      const scaled = Math.min(2, LOG_FRAME_MS / Math.max(took, 1)) * this.budget;
      this.budget = Math.min(LOG_BUDGET_MAX, Math.max(LOG_BUDGET_MIN, Math.round(scaled)));
    }
  }
}

// Removes the end mark; gives false when `mark` is not the mark, bare, or when it is missing.
function takeEndMark(mark) {
  if (!(mark instanceof Element) || mark.localName !== LOG_END) return false;
  if (mark.attributes.length !== 0 || mark.firstChild) return false;
  mark.remove();
  return true;
}

// Whether text that ends like `text` can be followed by text parsed alone: it does not end in a
// "<", in a carriage return (one line break with a following line feed) or in what may still
// become a character reference. Looks back no further than the trailing run of letters, digits
// and "#".
function endsClosed(text) {
  let at = text.length;
  while (at > 0 && /[#0-9A-Za-z]/.test(text[at - 1])) at--;
  if (at > 0 && text[at - 1] === '&') return false;
  const last = text[text.length - 1];
  return last !== '<' && last !== '\r';
}

// Options of a selection: each entry's text as value and as label (text, never markup). With
// `blankFirst` an empty option comes first, hidden, so that it cannot be picked.
function fillOptions(select, entries, blankFirst) {
  const options = [];
  if (blankFirst) {
    const blank = new Option('', '');
    blank.hidden = true;
    options.push(blank);
  }
  for (const entry of entries) {
    const option = document.createElement('option');
    option.value = String(entry);
    option.textContent = String(entry);
    options.push(option);
  }
  select.append(...options);
}

const wizzard = new Wizzard();
