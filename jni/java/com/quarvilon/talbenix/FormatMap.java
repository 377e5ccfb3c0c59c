package com.quarvilon.talbenix;

import java.util.AbstractMap;
import java.util.AbstractSet;
import java.util.Arrays;
import java.util.ConcurrentModificationException;
import java.util.Iterator;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Objects;
import java.util.Set;

/**
 * The map {@link AsfStream#getFormat()} gives: the keys in the order they
 * were put (as a LinkedHashMap keeps them), each beside its value in one
 * array. A format has
 * about ten keys, so a look-up compares them in turn; a scanner that makes
 * one per stream of every file it opens makes no hash table. The caller
 * may change it as any map.
 */
final class FormatMap extends AbstractMap<String, Object> {
    private Object[] pairs = new Object[24];  // key, value, key, value, ...
    private int size;
    private int changes;  // structural changes, for the iterators

    // Appends a key the map does not hold (StreamFormats.format puts each
    // once).
    void add(String key, Object value) {
        if (2 * size == pairs.length) pairs = Arrays.copyOf(pairs, pairs.length * 2);
        pairs[2 * size] = key;
        pairs[2 * size + 1] = value;
        size++;
        changes++;
    }

    private String key(int i) { return (String) pairs[2 * i]; }

    private Object value(int i) { return pairs[2 * i + 1]; }

    private int indexOf(Object key) {
        for (int i = 0; i < size; i++) {
            if (Objects.equals(pairs[2 * i], key)) return i;
        }
        return -1;
    }

    private void removeAt(int i) {
        System.arraycopy(pairs, 2 * i + 2, pairs, 2 * i, 2 * (size - i - 1));
        size--;
        pairs[2 * size] = null;
        pairs[2 * size + 1] = null;
        changes++;
    }

    @Override
    public int size() { return size; }

    @Override
    public boolean containsKey(Object key) { return indexOf(key) >= 0; }

    @Override
    public Object get(Object key) {
        int i = indexOf(key);
        return i >= 0 ? value(i) : null;
    }

    @Override
    public Object put(String key, Object value) {
        int i = indexOf(key);
        if (i < 0) {
            add(key, value);
            return null;
        }
        Object old = value(i);
        pairs[2 * i + 1] = value;
        return old;
    }

    @Override
    public Object remove(Object key) {
        int i = indexOf(key);
        if (i < 0) return null;
        Object old = value(i);
        removeAt(i);
        return old;
    }

    @Override
    public void clear() {
        Arrays.fill(pairs, 0, 2 * size, null);
        size = 0;
        changes++;
    }

    @Override
    public Set<Map.Entry<String, Object>> entrySet() {
        return new AbstractSet<Map.Entry<String, Object>>() {
            @Override
            public int size() { return size; }

            @Override
            public void clear() { FormatMap.this.clear(); }

            @Override
            public Iterator<Map.Entry<String, Object>> iterator() { return new Entries(); }
        };
    }

    // An entry reads and writes the map's value of its key while the map
    // holds the key; afterwards it keeps the value it last saw.
    private final class Entry implements Map.Entry<String, Object> {
        private final String key;
        private Object value;

        Entry(String key, Object value) {
            this.key = key;
            this.value = value;
        }

        @Override
        public String getKey() { return key; }

        @Override
        public Object getValue() {
            int i = indexOf(key);
            if (i >= 0) value = value(i);
            return value;
        }

        @Override
        public Object setValue(Object v) {
            int i = indexOf(key);
            if (i < 0) throw new IllegalStateException("the key " + key + " was removed");
            Object old = value(i);
            pairs[2 * i + 1] = v;
            value = v;
            return old;
        }

        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Map.Entry)) return false;
            Map.Entry<?, ?> e = (Map.Entry<?, ?>) o;
            return Objects.equals(key, e.getKey()) && Objects.equals(getValue(), e.getValue());
        }

        @Override
        public int hashCode() { return Objects.hashCode(key) ^ Objects.hashCode(getValue()); }

        @Override
        public String toString() { return key + "=" + getValue(); }
    }

    private final class Entries implements Iterator<Map.Entry<String, Object>> {
        private int next;
        private int last = -1;
        private int expected = changes;

        @Override
        public boolean hasNext() { return next < size; }

        @Override
        public Map.Entry<String, Object> next() {
            if (expected != changes) throw new ConcurrentModificationException();
            if (next >= size) throw new NoSuchElementException();
            last = next++;
            return new Entry(key(last), value(last));
        }

        @Override
        public void remove() {
            if (last < 0) throw new IllegalStateException();
            if (expected != changes) throw new ConcurrentModificationException();
            removeAt(last);
            next = last;
            last = -1;
            expected = changes;
        }
    }
}
