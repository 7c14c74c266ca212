// What the grid and the shop's page share. Every value from the server goes
// into the page as text (textContent, attributes), never as markup.
'use strict';

const Kdw = (() => {
  // The cells' letters, as the server sends them.
  const STATES = {
    L: { name: 'loaded', symbol: '\u2713', text: 'loaded' },
    P: { name: 'replaced', symbol: '\u21bb', text: 'loaded; a later file replaced an earlier one' },
    X: { name: 'rejected', symbol: '\u2717', text: 'rejected: click for the findings' },
    A: { name: 'asked', symbol: '?', text: 'asked for, not arrived' },
    M: { name: 'missing', symbol: '!', text: 'missing, not asked for yet' },
    '-': { name: 'none', symbol: '', text: 'before the shop\u2019s first delivery' },
  };

  function element(tag, options, ...children) {
    const node = document.createElement(tag);
    const o = options || {};
    if (o.className) node.className = o.className;
    if (o.text !== undefined) node.textContent = String(o.text);
    if (o.title !== undefined) node.title = String(o.title);
    if (o.href !== undefined) node.href = o.href;
    if (o.data) for (const [key, value] of Object.entries(o.data)) node.dataset[key] = String(value);
    for (const child of children) node.append(child);
    return node;
  }

  async function getJson(url) {
    const response = await fetch(url, { cache: 'no-store' });
    let body = null;
    try {
      body = await response.json();
    } catch (e) {
      body = null;
    }
    if (!response.ok) throw new Error((body && body.error) || 'the server answered ' + response.status);
    return body;
  }

  function showError(error) {
    const box = document.getElementById('error');
    box.hidden = !error;
    box.textContent = error ? String(error.message || error) : '';
  }

  function passText(pass) {
    if (!pass) return 'No pass of the inbox is recorded yet.';
    return 'Last pass: ' + pass.finished_at + ' UTC (for ' + pass.today + '), ' + pass.outcome + ': ' +
      pass.loaded + ' loaded, ' + pass.rejected + ' rejected, ' + pass.recorded + ' recorded without change, ' +
      pass.left + ' left in incoming.';
  }

  // A rejected delivery's findings, in the page's dialog.
  async function showFindings(id) {
    const dialog = document.getElementById('findings');
    try {
      const d = await getJson('/api/delivery?id=' + encodeURIComponent(id));
      document.getElementById('findings-title').textContent = d.file_name + ': ' + d.outcome;
      document.getElementById('findings-where').textContent =
        'Shop ' + d.shop + ', day ' + d.day + ', received ' + d.received_at + ' UTC' +
        (d.stored_as ? ', kept as ' + d.stored_as : '');
      document.getElementById('findings-text').textContent = d.findings || '(no findings recorded)';
      if (!dialog.open) dialog.showModal();
    } catch (error) {
      showError(error);
    }
  }

  // A day's cell: its state's symbol and colour; a rejected day is a button
  // that opens the findings of its latest rejected file.
  function cell(shop, day, letter, rejectedId) {
    const state = STATES[letter] || STATES['-'];
    const td = element('td', {
      className: 'cell state-' + state.name,
      title: shop + ' ' + day + ': ' + state.text,
      data: { day: day, state: state.name },
    });
    if (letter === 'X' && rejectedId !== undefined) {
      const button = element('button', { className: 'findings', text: state.symbol, data: { delivery: rejectedId } });
      button.addEventListener('click', () => showFindings(rejectedId));
      td.append(button);
    } else {
      td.textContent = state.symbol;
    }
    return td;
  }

  // The header of a row of days: the day of the month, the month at its first day.
  function daysHeader(days, first) {
    const row = element('tr', {}, first);
    days.forEach((day, i) => {
      const label = i === 0 || day.endsWith('-01') ? day.slice(5, 7) + '-' + day.slice(8) : day.slice(8);
      row.append(element('th', { className: 'day', text: label, title: day, data: { day: day } }));
    });
    return row;
  }

  // Draws the page by `draw` at once and again whenever a pass or a file
  // changed the database (a --watch pass beside the server). `draw` returns
  // the seconds until the next look, as the server gives them.
  function watch(draw) {
    let token = null;
    let seconds = 10;
    const look = async () => {
      try {
        const now = (await getJson('/api/changes')).token;
        if (now !== token) {
          seconds = (await draw()) || seconds;
          showError(null);
        }
        token = now;
      } catch (error) {
        showError(error);
      }
      setTimeout(look, Math.max(1, seconds) * 1000);
    };
    look();
  }

  return { STATES, element, getJson, showError, passText, showFindings, cell, daysHeader, watch };
})();
